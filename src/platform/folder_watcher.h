#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Watches one folder for entries that appear and disappear, on a thread of its own (inotify),
// and wakes that thread at once when it is stopped. The simulated devices arrive and leave
// this way: sockets under DIR/usb, terminal links under DIR/com.
class FolderWatcher {
  public:
    // Runs on the watcher's thread for every entry created or moved in (appeared) and deleted
    // or moved out.
    using Handler = std::function<void(const char* name, bool appeared, bool isFolder)>;

    explicit FolderWatcher(Handler handler);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Creates parent and folder when missing and starts watching; the watch is in place when
    // this returns, so an entry created afterwards is always reported. Starting a running
    // watcher does nothing; after Stop it fails.
    bool Start(const std::string& parent, const std::string& folder);
    // Ends the thread; a handler still running may call Start, which then fails.
    void Stop();

  private:
    void Watch();

    Handler m_handler;
    std::mutex m_mutex;  // guards the thread, the stop flag and the descriptors while starting
    std::thread m_thread;
    bool m_stopping = false;
    int m_inotifyFd = -1;
    int m_wakeFd = -1;
};
