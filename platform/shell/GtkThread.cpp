/*
 * Runs GTK's main loop on one detached thread and hands it closures from other threads. Each entry
 * point that needs the thread starts it first; the start happens once and its result is kept for
 * later callers. Posted work becomes a source on the default main context, and CallOnGtk adds a
 * promise to wait for its end.
 */
#include "shell/GtkThread.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace ce::shell {
namespace {

struct GtkLoop {
  std::once_flag once;
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false;
  bool ok = false;
  std::thread::id id;
};

GtkLoop& Loop() {
  // Allocated and never freed, so the detached thread can still use it while the process destroys
  // its statics.
  static auto* loop = new GtkLoop;
  return *loop;
}

gboolean RunWork(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void DeleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool StartGtkThread() {
  GtkLoop& l = Loop();
  std::call_once(l.once, [&l] {
    std::thread([&l] {
      bool ok = gtk_init_check(nullptr, nullptr);
      {
        std::lock_guard lock(l.mutex);
        l.id = std::this_thread::get_id();
        l.ok = ok;
        l.started = true;
      }
      l.cv.notify_all();
      if (!ok) return;
      GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
      g_main_loop_run(loop);
    }).detach();
    std::unique_lock lock(l.mutex);
    // Waits until GTK's start has succeeded or failed, so callers find both the result and the
    // thread id set.
    l.cv.wait(lock, [&l] { return l.started; });
  });
  std::lock_guard lock(l.mutex);
  return l.ok;
}

bool OnGtkThread() {
  GtkLoop& l = Loop();
  std::lock_guard lock(l.mutex);
  return l.started && l.id == std::this_thread::get_id();
}

void PostToGtk(std::function<void()> work) {
  if (!StartGtkThread()) return;
  // Always through a source the GTK thread dispatches: invoking on the
  // default context would run the work on this thread whenever it can take
  // the context, as it can before the GTK thread's loop is running.
  GSource* source = g_idle_source_new();
  // Idle sources have a lower priority by default; this puts posted work level with ordinary
  // events.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // The source owns the heap copy of the closure and frees it through DeleteWork when it is
  // destroyed.
  g_source_set_callback(source, RunWork, new std::function<void()>(std::move(work)), DeleteWork);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

bool CallOnGtk(const std::function<void()>& work) {
  if (!StartGtkThread()) return false;
  // Waiting here for work queued to this same thread would never end.
  if (OnGtkThread()) {
    work();
    return true;
  }
  // Shared because std::function needs a copyable closure, and so the promise outlives a waiter
  // that returns while set_value is finishing.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  PostToGtk([&work, done] {
    work();
    done->set_value();
  });
  finished.wait();
  return true;
}

}  // namespace ce::shell
