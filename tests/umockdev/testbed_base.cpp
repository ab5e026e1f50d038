/*
 * Implements the process's shared umockdev testbed and the fixture's GLib thread. GLibThread runs
 * a main loop on a context of its own; Invoke attaches each job as an idle or timeout source and
 * counts it under a mutex until the source is freed, which is what Flush waits for. Testbed is
 * made on the first Shared() call and deleted at exit. Calls that change umockdev's object hold
 * its mutex, while the file helpers act on the real paths under the root without it.
 */
#include "testbed_base.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
// GCC signals ThreadSanitizer with __SANITIZE_THREAD__, clang through
// __has_feature(thread_sanitizer).
#define UMOCK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UMOCK_TSAN 1
#endif
#endif

namespace umock {

std::string UnavailableReason() {
#if defined(UMOCK_TSAN) || defined(MOLVANE_UMOCKDEV_TSAN)
    return "built with ThreadSanitizer, whose interceptors umockdev's preload library cannot "
           "run beside";
#else
    // umockdev_in_mock_environment() only answers true once a testbed exists (and remembers its
    // first answer), so ask the dynamic linker whether the preload library is there.
    void* preload = dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD only reports a library that is already loaded; the extra reference dlopen took
    // is dropped at once, and the pointer is used after that only as a yes or no.
    if (preload) dlclose(preload);
    if (!preload)
        return "libumockdev-preload is not loaded: run the program under umockdev-wrapper "
               "(ctest does; is umockdev installed?)";
    return {};
#endif
}

// ---- GLibThread ----

struct GLibThread::Job {
    // Lets FreeJob reach the counter of the thread that queued the job.
    GLibThread* owner;
    std::function<void()> work;
};

GLibThread::GLibThread()
    : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
    m_thread = std::thread([this] {
        // Made thread-default so GLib sources created by jobs running here attach to this context.
        g_main_context_push_thread_default(m_context);
        g_main_loop_run(m_loop);
        g_main_context_pop_thread_default(m_context);
    });
}

GLibThread::~GLibThread() {
    // Quitting from within the loop: a quit before the loop started running would be lost.
    Invoke([this] { g_main_loop_quit(m_loop); });
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

// G_SOURCE_REMOVE makes each job run once; removing the source then calls FreeJob.
gboolean GLibThread::RunJob(gpointer data) {
    auto* job = static_cast<Job*>(data);
    job->work();
    return G_SOURCE_REMOVE;
}

void GLibThread::FreeJob(gpointer data) {
    auto* job = static_cast<Job*>(data);
    GLibThread* owner = job->owner;
    delete job;
    std::lock_guard lock(owner->m_mutex);
    // The counter is lowered only after the job is deleted. Example: two Invokes raise m_queued to
    // 2, and Flush is woken once both sources have been freed and it falls to 0.
    if (--owner->m_queued == 0) owner->m_idle.notify_all();
}

void GLibThread::Invoke(std::function<void()> work, unsigned delayMs) {
    {
        std::lock_guard lock(m_mutex);
        // Counted before the source is attached, so a Flush that starts now cannot see 0 while
        // this job is still pending.
        ++m_queued;
    }
    // With delayMs 0 the job is an idle source, run when the loop has nothing else to do;
    // otherwise a timeout source that fires delayMs later.
    GSource* source = delayMs ? g_timeout_source_new(delayMs) : g_idle_source_new();
    g_source_set_callback(source, &GLibThread::RunJob, new Job{this, std::move(work)},
                          &GLibThread::FreeJob);
    g_source_attach(source, m_context);
    // Drops this function's reference; the context keeps the source until it is removed.
    g_source_unref(source);
}

void GLibThread::Flush() {
    // On the loop's own thread waiting would never end, because queued jobs can only run there, so
    // Flush returns at once.
    if (std::this_thread::get_id() == m_thread.get_id()) return;
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queued == 0; });
}

// ---- Testbed ----

namespace {
Testbed* g_shared = nullptr;
std::mutex g_sharedMutex;
}  // namespace

Testbed& Testbed::Shared() {
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared) {
        g_shared = new Testbed;
        // After everything created later on has gone: objects with static storage (a
        // process-wide driver) may still have emulated nodes open when the tests are over, and
        // their ioctls would wait forever for a testbed that is no more.
        std::atexit(&Testbed::Destroy);
    }
    return *g_shared;
}

// Clears the pointer, so a later Shared() call builds a fresh testbed.
void Testbed::Destroy() {
    std::lock_guard lock(g_sharedMutex);
    delete g_shared;
    g_shared = nullptr;
}

Testbed::Testbed() : m_testbed(umockdev_testbed_new()) {
    gchar* root = umockdev_testbed_get_root_dir(m_testbed);
    m_root = root;
    g_free(root);
}

Testbed::~Testbed() {
    // Queued jobs may still use the testbed, so they all run before it is released.
    m_loop.Flush();
    g_object_unref(m_testbed);
}

std::string Testbed::AddDevice(const std::string& subsystem, const std::string& name,
                               const std::string& parent, const Pairs& attributes,
                               const Pairs& properties) {
    // Flattens the pairs into the key, value, ..., NULL array umockdev expects; the pointers point
    // into the caller's strings, which outlive the call.
    auto list = [](const Pairs& pairs) {
        std::vector<const gchar*> v;
        for (const auto& [key, value] : pairs) {
            v.push_back(key.c_str());
            v.push_back(value.c_str());
        }
        v.push_back(nullptr);
        return v;
    };
    std::vector<const gchar*> attrs = list(attributes);
    std::vector<const gchar*> props = list(properties);
    std::lock_guard lock(m_mutex);
    gchar* path = umockdev_testbed_add_devicev(
        m_testbed, subsystem.c_str(), name.c_str(), parent.empty() ? nullptr : parent.c_str(),
        const_cast<gchar**>(attrs.data()), const_cast<gchar**>(props.data()));
    // A null path from umockdev becomes an empty string, the failure result.
    std::string result = path ? path : "";
    g_free(path);
    return result;
}

bool Testbed::AddFromString(const std::string& record) {
    std::lock_guard lock(m_mutex);
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, record.c_str(), &error)) {
        std::fprintf(stderr, "umock: device not added: %s\n", error ? error->message : "?");
        if (error) g_error_free(error);
        return false;
    }
    return true;
}

void Testbed::SetBinaryAttribute(const std::string& sysPath, const std::string& name,
                                 const std::vector<std::uint8_t>& value) {
    std::lock_guard lock(m_mutex);
    umockdev_testbed_set_attribute_binary(m_testbed, sysPath.c_str(), name.c_str(),
                                          const_cast<guint8*>(value.data()), gint(value.size()));
}

void Testbed::Uevent(const std::string& sysPath, const char* action) {
    std::lock_guard lock(m_mutex);
    umockdev_testbed_uevent(m_testbed, sysPath.c_str(), action);
}

void Testbed::RemoveDevice(const std::string& sysPath) {
    std::lock_guard lock(m_mutex);
    umockdev_testbed_remove_device(m_testbed, sysPath.c_str());
}

bool Testbed::Exists(const std::string& emulatedPath) const {
    struct stat st;
    // lstat, so a symlink counts as present even when its target is not.
    return ::lstat(RealPath(emulatedPath).c_str(), &st) == 0;
}

bool Testbed::WriteFile(const std::string& emulatedPath, const std::vector<std::uint8_t>& bytes,
                        unsigned mode) {
    const std::string real = RealPath(emulatedPath);
    gchar* dir = g_path_get_dirname(real.c_str());
    // Parent folders are made with mode 0755; the file itself gets mode only after it is written.
    const bool made = g_mkdir_with_parents(dir, 0755) == 0;
    g_free(dir);
    if (!made) return false;
    GError* error = nullptr;
    if (!g_file_set_contents(real.c_str(), reinterpret_cast<const gchar*>(bytes.data()),
                             gssize(bytes.size()), &error)) {
        std::fprintf(stderr, "umock: cannot write %s: %s\n", real.c_str(), error->message);
        g_error_free(error);
        return false;
    }
    return ::chmod(real.c_str(), mode) == 0;
}

void Testbed::RemoveFile(const std::string& emulatedPath) {
    ::unlink(RealPath(emulatedPath).c_str());
}

bool Testbed::AttachIoctl(const std::string& devNode, UMockdevIoctlBase* handler) {
    std::lock_guard lock(m_mutex);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed, devNode.c_str(), handler, &error)) {
        std::fprintf(stderr, "umock: cannot emulate %s: %s\n", devNode.c_str(),
                     error ? error->message : "?");
        if (error) g_error_free(error);
        return false;
    }
    return true;
}

void Testbed::DetachIoctl(const std::string& devNode) {
    std::lock_guard lock(m_mutex);
    GError* error = nullptr;
    // A failed detach is ignored; only its error object is freed.
    if (!umockdev_testbed_detach_ioctl(m_testbed, devNode.c_str(), &error) && error)
        g_error_free(error);
}

}  // namespace umock
