#pragma once
// The session indicator: an icon in the desktop's notification area for as long as a session
// runs, telling the local user that the device is being watched and whether input is allowed,
// with a menu whose "Stop active session" is the user's way to end the session from the device.
//
// Threads: each indicator runs the toolkit's main loop on a thread of its own, so the menu
// answers at once however busy the session is. The toolkit is then used by that thread only;
// the agent asks no question in a dialog while a session runs, and dialogs use the toolkit only
// before and after. show_session_tray and dropping the SessionTray are called from the session
// task; tray_stop_clicked, next_menu_event, on_menu_event and menu_open from any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumanor::platform {

struct TrayMenuItem {
  std::string id;  // unique among every menu item this process ever made
  std::string label;
  bool enabled = false;
};

// What the indicator shows, read back from its live widgets.
struct TrayView {
  std::string tooltip;
  std::vector<TrayMenuItem> items;
};

class SessionTray {
 public:
  struct Shown;
  explicit SessionTray(std::unique_ptr<Shown> shown);
  SessionTray(SessionTray&&) noexcept;
  SessionTray& operator=(SessionTray&&) noexcept;
  // Removes the icon from the notification area and ends the indicator's thread.
  ~SessionTray();

  const std::string& stop_item_id() const;
  TrayView view() const;
  // Whether the indicator's menu is open on the screen now: the local user is choosing in it.
  // Never waits; from any thread. A menu that a StatusNotifier host shows in its own process
  // is not seen.
  bool menu_open() const;

 private:
  std::unique_ptr<Shown> shown_;
};

// Shows the indicator: a green square whose tooltip is "lumanor - ACTIVE <mode> - use Stop to
// end", with the menu "ACTIVE <mode>: <first 8 characters of the session id>" (disabled) and
// "Stop active session"; <mode> is "SCREEN + INPUT" when input is allowed, else "SCREEN ONLY".
// Returns once a notification area shows the icon. Throws Error when the toolkit cannot start,
// when a part of the indicator cannot be made (the toolkit's own message), and when no
// notification area takes the icon within a few seconds; nothing is left on screen then.
SessionTray show_session_tray(std::string_view session_id, bool input_allowed);

// True when the user chose this indicator's Stop since the last call. Never waits: it takes
// the menu events waiting in the channel up to the first Stop of this indicator and drops the
// others (a Stop left over from an earlier session among them).
bool tray_stop_clicked(SessionTray& tray);

// The process-wide menu-event channel: the id of the next menu item the user chose, in the
// order chosen, or none when no choice is waiting. Never waits.
std::optional<std::string> next_menu_event();

// Has `wake` called each time a choice joins the channel, on the indicator's thread and before
// the choice is taken out, until another function (an empty one to call none) takes its place:
// whoever waits for a choice sleeps until one comes. `wake` must return at once; once this call
// returns, the function it replaced is not running and is never called again.
void on_menu_event(std::function<void()> wake);

}  // namespace lumanor::platform
