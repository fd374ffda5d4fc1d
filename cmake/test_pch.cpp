// The object that carries the test programs' precompiled header (cmake/Testing.cmake); it has no code.
