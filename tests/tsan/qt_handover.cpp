// Qt's own hand-overs between threads, told to the thread sanitizer (tsan preset only; every program that
// links QtCore carries this file). Qt is not instrumented and its queue, mutexes and semaphores run on
// futexes the sanitizer cannot see, so everything a thread writes before handing work to another through
// Qt would look like a race to the thread that takes it. This file stands between our code and the few Qt
// entry points that hand work over, and marks each hand-over as the ordering Qt guarantees, so that no
// suppression has to hide our frames:
//   - a functor given to QMetaObject::invokeMethod or QTimer::singleShot: what the posting thread did before
//     the call is ordered before the functor; with BlockingQueuedConnection, the functor before the return;
//   - a slot object of a connection: the connection's set-up before every call, and each argument copy Qt
//     makes for a queued call (through the helpers of the types registered from our code) before the slot
//     that reads it and before its destruction, delivered or not;
//   - QObject::deleteLater before the deletion on the object's thread;
//   - a QThread's last work (its finished signal, the deletions it runs as it ends) before QThread::wait
//     returns true.
// The copy a queued call makes still reads its source inside our code, so a source another thread writes
// meanwhile is reported. Calls made inside Qt itself, queued signals whose arguments are all of Qt's own
// types (or none), and string-based connections pass no mark: the README names them.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaMethod>
#include <QMetaType>
#include <QObject>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// Qt's own definition of an entry point this file stands in for.
template <class F>
F qtEntry(const char* mangled)
{
    void* f = dlsym(RTLD_NEXT, mangled);
    if (!f) {
        std::fprintf(stderr, "qt_handover: %s is not in QtCore\n", mangled);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

// Wraps a slot object. Its making is released on one of its fields and acquired by each use; each call is
// released on another and acquired by the destruction, which Qt's own reference count (out of our sight)
// may leave to another thread. Two keys, so that calls from several threads are not ordered among themselves.
class HandOver : public QtPrivate::QSlotObjectBase {
public:
    // `argc`: the arguments a call carries after the return slot (a signal's parameter count); `afterCall`,
    // when given, is released after each call, for a caller that waits for it.
    HandOver(QtPrivate::QSlotObjectBase* inner, int argc, void* afterCall = nullptr)
        : QSlotObjectBase(&impl), m_inner(inner), m_argc(argc), m_afterCall(afterCall)
    {
        __tsan_release(&m_inner);
    }

private:
    static void impl(int which, QSlotObjectBase* base, QObject* receiver, void** args, bool* ret)
    {
        auto* self = static_cast<HandOver*>(base);
        __tsan_acquire(&self->m_inner);
        switch (which) {
        case Destroy:
            __tsan_acquire(&self->m_argc);
            self->m_inner->destroyIfLastRef();
            delete self;
            break;
        case Call:
            for (int i = 1; i <= self->m_argc; ++i) {
                if (args[i])
                    __tsan_acquire(args[i]);
            }
            self->m_inner->call(receiver, args);
            __tsan_release(&self->m_argc);
            if (self->m_afterCall)
                __tsan_release(self->m_afterCall);
            break;
        case Compare:
            *ret = self->m_inner->compare(args);
            break;
        }
    }

    QtPrivate::QSlotObjectBase* m_inner;
    int m_argc;
    void* m_afterCall;
};

int signalParameterCount(const QMetaObject* meta, void** signal)
{
    int index = -1;
    void* args[] = {&index, signal};
    for (; meta; meta = meta->superClass()) {
        meta->static_metacall(QMetaObject::IndexOfMethod, 0, args);
        // A class's signals come first among its methods.
        if (index >= 0)
            return meta->method(meta->methodOffset() + index).parameterCount();
    }
    return 0;
}

// The constructor and destructor of each type registered from our code, behind trampolines of their own
// (Qt keeps bare function pointers): a copy is released as it is made and acquired before it is destroyed,
// a queued call's slot acquires it before reading it, and a call dropped undelivered is ordered too.
struct TypeHelpers {
    std::atomic<QMetaType::Constructor> constructor{nullptr};
    std::atomic<QMetaType::Destructor> destructor{nullptr};
};
constexpr int kTypes = 512;
std::array<TypeHelpers, kTypes> g_types;
std::mutex g_typesMutex;
int g_typesUsed = 0;

template <int I>
void* releasingConstructor(void* where, const void* copy)
{
    void* made = g_types[I].constructor.load(std::memory_order_acquire)(where, copy);
    __tsan_release(made);
    return made;
}

template <int I>
void acquiringDestructor(void* where)
{
    __tsan_acquire(where);
    g_types[I].destructor.load(std::memory_order_acquire)(where);
}

struct Trampolines {
    QMetaType::Constructor constructor;
    QMetaType::Destructor destructor;
};

template <int... I>
constexpr std::array<Trampolines, sizeof...(I)> trampolines(std::integer_sequence<int, I...>)
{
    return {{{&releasingConstructor<I>, &acquiringDestructor<I>}...}};
}
constexpr auto kTrampolines = trampolines(std::make_integer_sequence<int, kTypes>{});

// The trampolines standing for a type's helpers; the helpers themselves once every slot is taken.
Trampolines marking(QMetaType::Constructor constructor, QMetaType::Destructor destructor)
{
    std::lock_guard<std::mutex> lock(g_typesMutex);
    for (int i = 0; i < g_typesUsed; ++i) {
        if (g_types[i].constructor.load(std::memory_order_relaxed) == constructor &&
            g_types[i].destructor.load(std::memory_order_relaxed) == destructor)
            return kTrampolines[i];
    }
    if (g_typesUsed == kTypes) {
        std::fprintf(stderr, "qt_handover: more than %d registered types; the rest pass no mark\n", kTypes);
        return {constructor, destructor};
    }
    g_types[g_typesUsed].constructor.store(constructor, std::memory_order_release);
    g_types[g_typesUsed].destructor.store(destructor, std::memory_order_release);
    return kTrampolines[g_typesUsed++];
}

// Runs on the receiving thread before Qt delivers any event.
bool beforeEvent(void** data)
{
    auto* receiver = static_cast<QObject*>(data[0]);
    auto* event = static_cast<QEvent*>(data[1]);
    if (event && event->type() == QEvent::DeferredDelete)
        __tsan_acquire(receiver);
    return false;
}

const bool g_eventHook = QInternal::registerCallback(QInternal::EventNotifyCallback, &beforeEvent);

// Set on a QThread as it finishes; Qt destroys it with the thread's other storage, after the deletions the
// thread runs as it ends and before wait() can return.
struct ThreadEnd {
    QThread* thread;
    ~ThreadEnd() { __tsan_release(thread); }
};

// Never destroyed: a thread may end while the program's statics are.
QThreadStorage<ThreadEnd*>& threadEnds()
{
    static auto* ends = new QThreadStorage<ThreadEnd*>;
    return *ends;
}

const char* const kEndMarked = "tsanEndMarked";

} // namespace

int QMetaType::registerNormalizedType(const ::QByteArray& normalizedTypeName, Destructor destructor,
                                      Constructor constructor, int size, TypeFlags flags,
                                      const QMetaObject* metaObject)
{
    static const auto qt = qtEntry<int (*)(const ::QByteArray&, Destructor, Constructor, int, TypeFlags,
                                           const QMetaObject*)>(
        "_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject");
    if (!constructor || !destructor)
        return qt(normalizedTypeName, destructor, constructor, size, flags, metaObject);
    const Trampolines marked = marking(constructor, destructor);
    return qt(normalizedTypeName, marked.destructor, marked.constructor, size, flags, metaObject);
}

QMetaObject::Connection QObject::connectImpl(const QObject* sender, void** signal, const QObject* receiver,
                                             void** slotPtr, QtPrivate::QSlotObjectBase* slot,
                                             Qt::ConnectionType type, const int* types,
                                             const QMetaObject* senderMetaObject)
{
    static const auto qt = qtEntry<QMetaObject::Connection (*)(const QObject*, void**, const QObject*, void**,
                                                               QtPrivate::QSlotObjectBase*, Qt::ConnectionType,
                                                               const int*, const QMetaObject*)>(
        "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    if (slot)
        slot = new HandOver(slot, signal ? signalParameterCount(senderMetaObject, signal) : 0);
    return qt(sender, signal, receiver, slotPtr, slot, type, types, senderMetaObject);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    static const auto qt = qtEntry<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    // On the heap, so that the mark goes with it and a later call from the same stack inherits nothing.
    std::unique_ptr<char> called(type == Qt::BlockingQueuedConnection ? new char : nullptr);
    const bool invoked = qt(object, new HandOver(slot, 0, called.get()), type, ret);
    if (called)
        __tsan_acquire(called.get());
    return invoked;
}

void QTimer::singleShotImpl(int msec, Qt::TimerType timerType, const QObject* receiver,
                            QtPrivate::QSlotObjectBase* slotObj)
{
    static const auto qt = qtEntry<void (*)(int, Qt::TimerType, const QObject*, QtPrivate::QSlotObjectBase*)>(
        "_ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE");
    qt(msec, timerType, receiver, new HandOver(slotObj, 0));
}

void QObject::deleteLater()
{
    static const auto qt = qtEntry<void (*)(QObject*)>("_ZN7QObject11deleteLaterEv");
    __tsan_release(this);
    qt(this);
}

void QThread::start(Priority priority)
{
    static const auto qt = qtEntry<void (*)(QThread*, Priority)>("_ZN7QThread5startENS_8PriorityE");
    if (!property(kEndMarked).toBool()) {
        setProperty(kEndMarked, true);
        connect(
            this, &QThread::finished, this,
            [this] {
                if (!threadEnds().hasLocalData())
                    threadEnds().setLocalData(new ThreadEnd{this});
            },
            Qt::DirectConnection);
    }
    qt(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto qt = qtEntry<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = qt(this, deadline);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    static const auto qt = qtEntry<bool (*)(QThread*, unsigned long)>("_ZN7QThread4waitEm");
    const bool ended = qt(this, time);
    if (ended)
        __tsan_acquire(this);
    return ended;
}
