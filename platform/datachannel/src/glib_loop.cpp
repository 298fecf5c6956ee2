#include "glib_loop.h"

#include <glib.h>

namespace lumanor::datachannel {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

gboolean run_tick(gpointer data) {
  return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void delete_tick(gpointer data) { delete static_cast<std::function<bool()>*>(data); }

}  // namespace

GlibLoop::GlibLoop() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

GlibLoop::~GlibLoop() {
  // g_main_loop_quit is thread-safe and wakes the context; a quit that lands before the loop
  // started running would be lost, so the quit is posted as a task of the loop itself.
  post([this] { g_main_loop_quit(loop_); });
  thread_.join();
  // Tasks posted after the quit are dropped unrun: the last unref destroys their sources, whose
  // destroy notifiers free them.
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

bool GlibLoop::on_loop_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

void GlibLoop::post(std::function<void()> task) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), delete_task);
  g_source_attach(source, context_);
  g_source_unref(source);
}

unsigned GlibLoop::add_timer(unsigned milliseconds, std::function<bool()> tick) {
  GSource* source = g_timeout_source_new(milliseconds);
  g_source_set_callback(source, run_tick, new std::function<bool()>(std::move(tick)), delete_tick);
  const unsigned id = g_source_attach(source, context_);
  g_source_unref(source);
  return id;
}

void GlibLoop::cancel_timer(unsigned id) {
  if (id == 0) return;
  if (GSource* source = g_main_context_find_source_by_id(context_, id)) g_source_destroy(source);
}

}  // namespace lumanor::datachannel
