// The camera login digest: lower-case hex MD5 of the upper-cased user name followed by the password.
#pragma once
#include <string>

namespace brx {

constexpr size_t kCredentialLimit = 40;  // a user or password this long or longer has no digest

// False (out untouched) when the user or the password has 40 characters or more, or MD5 is unavailable.
bool makeDigest(const std::string& user, const std::string& password, std::string& out);

}  // namespace brx
