#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "lumanor/platform/session_tray.h"
#include "lumanor/protocol/error.h"
#include "menu_events.h"

namespace lumanor::platform {
namespace {

constexpr guint SHOW_LIMIT_MS = 5000;
constexpr const char* INDICATOR_ID = "lumanor-session";
constexpr const char* SHOWN_KEY = "lumanor-shown";
constexpr const char* ITEM_ID_KEY = "lumanor-item-id";
constexpr int ICON_SIZE = 16;
constexpr std::array<guint8, 4> ICON_PIXEL{0x16, 0x9B, 0x62, 0xFF};

// The toolkit starts once per process; the dialogs may have started it already.
bool toolkit_ready() {
  static const bool ready = [] {
    if (gdk_display_get_default() != nullptr) return true;
    // GTK would otherwise switch the whole process to the user's locale, and with it how the
    // C library formats numbers in everything the program writes.
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return ready;
}

// The notification area loads icons by name from a folder: this process's private folder,
// made once and removed when the process ends.
class IconFolder {
 public:
  IconFolder() {
    std::string pattern = (std::filesystem::path(g_get_tmp_dir()) / "lumanor-tray-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~IconFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes the icon, a solid green square, as INDICATOR_ID.png into the folder.
std::string write_icon() {
  static const IconFolder folder;
  if (folder.path().empty()) throw Error("cannot make a folder for the session indicator's icon");
  std::array<guint8, ICON_SIZE * ICON_SIZE * 4> pixels{};
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = ICON_PIXEL[i % 4];
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, ICON_SIZE, ICON_SIZE,
                                             ICON_SIZE * 4, nullptr, nullptr);
  const std::string file = (std::filesystem::path(folder.path()) / (std::string(INDICATOR_ID) + ".png")).string();
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(icon, file.c_str(), "png", &error, nullptr);
  g_object_unref(icon);
  if (saved == FALSE) {
    Error failure(error != nullptr ? error->message : "cannot write the session indicator's icon");
    g_clear_error(&error);
    throw failure;
  }
  return folder.path();
}

std::string first_characters(std::string_view text, glong count) {
  gchar* valid = g_utf8_make_valid(std::string(text).c_str(), -1);
  gchar* head = g_utf8_substring(valid, 0, std::min(count, g_utf8_strlen(valid, -1)));
  std::string result(head);
  g_free(head);
  g_free(valid);
  return result;
}

}  // namespace

// Everything of one indicator. Built, used and torn down on the indicator's thread; the
// session task only starts that thread, waits for the first report, and later asks it to end.
struct SessionTray::Shown {
  std::thread thread;
  GMainLoop* loop = nullptr;
  GtkWidget* menu = nullptr;
  AppIndicator* indicator = nullptr;
  GtkStatusIcon* status_icon = nullptr;  // the XEmbed icon while the indicator falls back to one
  guint show_limit = 0;
  std::string tooltip;
  std::string icon_folder;
  std::string stop_id;
  std::promise<void> reported;
  bool has_reported = false;
  std::atomic<bool> menu_shown = false;  // set on the indicator's thread, read from any

  void report(std::exception_ptr failure = nullptr) {
    if (has_reported) return;
    has_reported = true;
    if (show_limit != 0) g_source_remove(show_limit);
    show_limit = 0;
    if (failure) {
      reported.set_exception(failure);
    } else {
      reported.set_value();
    }
  }

  void build(std::string_view session_id, bool input_allowed);
  GtkStatusIcon* new_status_icon();
  void pop_up_menu();
  void tear_down();
};

namespace {

SessionTray::Shown* shown_of(gpointer indicator) {
  return static_cast<SessionTray::Shown*>(g_object_get_data(G_OBJECT(indicator), SHOWN_KEY));
}

GtkStatusIcon* (*base_fallback)(AppIndicator*) = nullptr;
void (*base_unfallback)(AppIndicator*, GtkStatusIcon*) = nullptr;

// Without a StatusNotifier host the indicator falls back to an XEmbed icon. The subclass makes
// that icon itself: the library's own renames the icon once it is shown, and GTK renames a
// shown tray icon by taking its window down and up again behind the notification area's back,
// which leaves GDK's count of the window's mappings unbalanced (a Gdk-CRITICAL every session).
GtkStatusIcon* tray_fallback(AppIndicator* indicator) {
  auto* shown = shown_of(indicator);
  return shown != nullptr ? shown->new_status_icon() : base_fallback(indicator);
}

void tray_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  if (auto* shown = shown_of(indicator); shown != nullptr && shown->status_icon == icon) shown->status_icon = nullptr;
  base_unfallback(indicator, icon);
}

void tray_indicator_class_init(gpointer klass, gpointer) {
  auto* indicator_class = static_cast<AppIndicatorClass*>(klass);
  base_fallback = indicator_class->fallback;
  base_unfallback = indicator_class->unfallback;
  indicator_class->fallback = tray_fallback;
  indicator_class->unfallback = tray_unfallback;
}

GType tray_indicator_type() {
  static const GType type =
      g_type_register_static_simple(APP_INDICATOR_TYPE, "LumanorTrayIndicator", sizeof(AppIndicatorClass),
                                    tray_indicator_class_init, sizeof(AppIndicator), nullptr, GTypeFlags{});
  return type;
}

void on_item_activated(GtkMenuItem* item, gpointer) {
  post_menu_event(static_cast<const char*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY)));
}

void on_menu_shown(GtkWidget*, gpointer data) { static_cast<SessionTray::Shown*>(data)->menu_shown = true; }

void on_menu_hidden(GtkWidget*, gpointer data) { static_cast<SessionTray::Shown*>(data)->menu_shown = false; }

void on_icon_activated(GtkStatusIcon*, gpointer data) { static_cast<SessionTray::Shown*>(data)->pop_up_menu(); }

void on_icon_menu(GtkStatusIcon*, guint, guint, gpointer data) {
  static_cast<SessionTray::Shown*>(data)->pop_up_menu();
}

void on_embedded(GObject* icon, GParamSpec*, gpointer data) {
  if (gtk_status_icon_is_embedded(GTK_STATUS_ICON(icon)) == TRUE) static_cast<SessionTray::Shown*>(data)->report();
}

void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
  if (connected == TRUE) static_cast<SessionTray::Shown*>(data)->report();
}

gboolean on_show_limit(gpointer data) {
  auto* shown = static_cast<SessionTray::Shown*>(data);
  shown->show_limit = 0;
  shown->tear_down();
  shown->report(std::make_exception_ptr(Error("no notification area is available to show the session indicator")));
  g_main_loop_quit(shown->loop);
  return G_SOURCE_REMOVE;
}

// Names the icon's window (its WM_CLASS) in place, as GTK cannot without re-creating it.
void name_icon_window(GtkStatusIcon* icon) {
  const guint32 window = gtk_status_icon_get_x11_window_id(icon);
  GdkDisplay* display = gdk_display_get_default();
  if (window == 0 || !GDK_IS_X11_DISPLAY(display)) return;
  std::string name(INDICATOR_ID);
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(GDK_DISPLAY_XDISPLAY(display), window, &hint);
}

GtkWidget* new_item(GtkWidget* menu, const std::string& label, bool enabled, const std::string& id) {
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  g_object_set_data_full(G_OBJECT(item), ITEM_ID_KEY, g_strdup(id.c_str()), g_free);
  gtk_widget_set_sensitive(item, enabled ? TRUE : FALSE);
  g_signal_connect(item, "activate", G_CALLBACK(on_item_activated), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  gtk_widget_show(item);
  return item;
}

// Runs `task` on the indicator's thread and waits for it.
void on_tray_thread(const std::function<void()>& task) {
  std::promise<void> done;
  struct Call {
    const std::function<void()>* task;
    std::promise<void>* done;
  } call{&task, &done};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        (*c->task)();
        c->done->set_value();
        return G_SOURCE_REMOVE;
      },
      &call);
  done.get_future().wait();
}

void run_indicator(SessionTray::Shown* shown, std::string session_id, bool input_allowed) {
  if (!toolkit_ready()) {
    shown->report(std::make_exception_ptr(Error("cannot start the toolkit to show the session indicator")));
    return;
  }
  shown->loop = g_main_loop_new(nullptr, FALSE);
  try {
    shown->build(session_id, input_allowed);
    shown->show_limit = g_timeout_add(SHOW_LIMIT_MS, on_show_limit, shown);
    g_main_loop_run(shown->loop);
  } catch (const std::exception&) {
    shown->tear_down();
    shown->report(std::current_exception());
  }
  g_main_loop_unref(shown->loop);
}

}  // namespace

void SessionTray::Shown::build(std::string_view session_id, bool input_allowed) {
  menu = gtk_menu_new();
  g_object_ref_sink(menu);
  g_signal_connect(menu, "show", G_CALLBACK(on_menu_shown), this);
  g_signal_connect(menu, "hide", G_CALLBACK(on_menu_hidden), this);
  const std::string mode = input_allowed ? "SCREEN + INPUT" : "SCREEN ONLY";
  new_item(menu, "ACTIVE " + mode + ": " + first_characters(session_id, 8), false, new_menu_item_id());
  stop_id = new_menu_item_id();
  new_item(menu, "Stop active session", true, stop_id);

  icon_folder = write_icon();
  tooltip = "lumanor - ACTIVE " + mode + " - use Stop to end";
  indicator = APP_INDICATOR(g_object_new(tray_indicator_type(), "id", INDICATOR_ID, "category", "ApplicationStatus",
                                         "icon-name", INDICATOR_ID, "icon-theme-path", icon_folder.c_str(), nullptr));
  g_object_set_data(G_OBJECT(indicator), SHOWN_KEY, this);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(on_connection_changed), this);
  app_indicator_set_title(indicator, tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

// Either mouse button opens the menu.
GtkStatusIcon* SessionTray::Shown::new_status_icon() {
  const std::string file = (std::filesystem::path(icon_folder) / (std::string(INDICATOR_ID) + ".png")).string();
  GtkStatusIcon* icon = gtk_status_icon_new_from_file(file.c_str());
  name_icon_window(icon);
  gtk_status_icon_set_title(icon, tooltip.c_str());
  gtk_status_icon_set_tooltip_text(icon, tooltip.c_str());
  g_signal_connect(icon, "activate", G_CALLBACK(on_icon_activated), this);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_icon_menu), this);
  g_signal_connect(icon, "notify::embedded", G_CALLBACK(on_embedded), this);
  status_icon = icon;
  if (gtk_status_icon_is_embedded(icon) == TRUE) report();
  return icon;
}

// At the pointer, by the click that asked for it. (The older popup placed by the icon's
// position function unbalances GDK's bookkeeping of the menu's window the same way.)
void SessionTray::Shown::pop_up_menu() {
  GdkEvent* click = gtk_get_current_event();
  gtk_menu_popup_at_pointer(GTK_MENU(menu), click);
  if (click != nullptr) gdk_event_free(click);
}

void SessionTray::Shown::tear_down() {
  if (indicator != nullptr) {
    if (status_icon != nullptr) g_signal_handlers_disconnect_by_data(status_icon, this);
    g_object_unref(indicator);  // takes its icon out of the notification area
    indicator = nullptr;
  }
  if (menu != nullptr) {
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    menu = nullptr;
  }
  // Let the server see the icon go before the session goes on.
  gdk_display_flush(gdk_display_get_default());
  while (g_main_context_iteration(nullptr, FALSE) == TRUE) {
  }
}

SessionTray::SessionTray(std::unique_ptr<Shown> shown) : shown_(std::move(shown)) {}
SessionTray::SessionTray(SessionTray&&) noexcept = default;
SessionTray& SessionTray::operator=(SessionTray&&) noexcept = default;

SessionTray::~SessionTray() {
  if (!shown_) return;
  Shown* shown = shown_.get();
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Shown*>(data);
        s->tear_down();
        g_main_loop_quit(s->loop);
        return G_SOURCE_REMOVE;
      },
      shown);
  shown->thread.join();
}

const std::string& SessionTray::stop_item_id() const { return shown_->stop_id; }

bool SessionTray::menu_open() const { return shown_->menu_shown; }

TrayView SessionTray::view() const {
  TrayView view;
  on_tray_thread([&] {
    if (shown_->status_icon != nullptr) {
      gchar* tooltip = gtk_status_icon_get_tooltip_text(shown_->status_icon);
      view.tooltip = tooltip != nullptr ? tooltip : "";
      g_free(tooltip);
    } else {
      view.tooltip = app_indicator_get_title(shown_->indicator);
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(shown_->menu));
    for (GList* child = children; child != nullptr; child = child->next) {
      GtkWidget* item = GTK_WIDGET(child->data);
      view.items.push_back({static_cast<const char*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY)),
                            gtk_menu_item_get_label(GTK_MENU_ITEM(item)), gtk_widget_get_sensitive(item) == TRUE});
    }
    g_list_free(children);
  });
  return view;
}

SessionTray show_session_tray(std::string_view session_id, bool input_allowed) {
  auto shown = std::make_unique<SessionTray::Shown>();
  auto reported = shown->reported.get_future();
  shown->thread = std::thread(run_indicator, shown.get(), std::string(session_id), input_allowed);
  try {
    reported.get();
  } catch (...) {
    shown->thread.join();
    throw;
  }
  return SessionTray(std::move(shown));
}

}  // namespace lumanor::platform
