#include <gtk/gtk.h>

#include "lumanor/platform/yes_no_box.h"

namespace lumanor::platform {
namespace {

// GTK can be started once per process; a failed start (no display) stays failed, and every
// later question is then answered No without another attempt.
bool toolkit_ready() {
  static const bool ready = [] {
    // GTK would otherwise switch the whole process to the user's locale, and with it how the
    // C library formats and parses numbers in everything the program writes afterwards.
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return ready;
}

// Lets GTK finish unmapping the destroyed box so it leaves the screen before the command
// goes on (the next question, or a long network wait).
void flush_pending_events() {
  while (gtk_events_pending() == TRUE) gtk_main_iteration_do(FALSE);
}

// How long after the box appears a Yes is ignored: a Return or a click meant for another
// window, arriving just as the box takes the focus, must not grant anything.
constexpr gint64 YES_GUARD_MICROSECONDS = 1'000'000;

struct YesGuard {
  gint64 shown_at = 0;  // monotonic time the box was mapped; 0 while it is not yet on screen
};

void on_map(GtkWidget*, gpointer data) { static_cast<YesGuard*>(data)->shown_at = g_get_monotonic_time(); }

// Runs before gtk_dialog_run's own handler (connected earlier), so stopping the emission keeps
// the box open. No, Escape and closing the window pass at once.
void on_response(GtkDialog* box, gint response, gpointer data) {
  const auto* guard = static_cast<const YesGuard*>(data);
  if (response != GTK_RESPONSE_YES) return;
  if (guard->shown_at == 0 || g_get_monotonic_time() - guard->shown_at < YES_GUARD_MICROSECONDS) {
    g_signal_stop_emission_by_name(box, "response");
  }
}

// GTK 3 message boxes no longer draw the icon of their message type themselves; the question's
// icon goes where they used to, left of the text.
void show_icon(GtkMessageDialog* box, YesNoIcon icon) {
  const char* name = icon == YesNoIcon::warning ? "dialog-warning" : "dialog-information";
  GtkWidget* image = gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(image, GTK_ALIGN_START);
  GtkWidget* row = gtk_widget_get_parent(gtk_message_dialog_get_message_area(box));
  if (!GTK_IS_BOX(row)) {
    g_object_ref_sink(image);
    g_object_unref(image);
    return;
  }
  gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(row), image, 0);
  gtk_widget_show(image);
}

}  // namespace

bool ask_yes_no(const YesNoQuestion& question) {
  if (!toolkit_ready()) return false;

  const auto type = question.icon == YesNoIcon::warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  // "%s" keeps the body literal: a body is never a format string or markup.
  GtkWidget* box =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_YES_NO, "%s", question.body.c_str());
  if (box == nullptr) return false;
  gtk_window_set_title(GTK_WINDOW(box), question.title.c_str());
  show_icon(GTK_MESSAGE_DIALOG(box), question.icon);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
  // The default alone is not enough: Return goes to the focused button, so Yes takes the focus.
  if (GtkWidget* yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_YES)) {
    gtk_widget_grab_focus(yes);
  }
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);

  YesGuard guard;
  g_signal_connect(box, "map", G_CALLBACK(on_map), &guard);
  g_signal_connect(box, "response", G_CALLBACK(on_response), &guard);

  const gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  flush_pending_events();
  return response == GTK_RESPONSE_YES;
}

}  // namespace lumanor::platform
