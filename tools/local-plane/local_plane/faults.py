"""Faults that tests switch on through the test API, and the plane's clock offset.

Every fault may carry "times": how many uses before it disappears (absent: forever).
"""


class FaultBook:
    def __init__(self):
        self.http = []      # {"endpoint", "status", "body", "content_type", "delay_ms", "process", "times"}
        self.sockets = []   # {"socket": "session"|"presence", "mode": "401"|"error"|"close", "role", "times"}
        self.forwarding = []  # {"kinds": [...], "to": "agent"|"controller"|None, "session_id", "times"}
        self.clock_offset = 0.0

    def clear(self):
        self.http.clear()
        self.sockets.clear()
        self.forwarding.clear()
        self.clock_offset = 0.0

    @staticmethod
    def _take(faults, match):
        for fault in faults:
            if match(fault):
                if fault.get("times") is not None:
                    fault["times"] -= 1
                    if fault["times"] <= 0:
                        faults.remove(fault)
                return fault
        return None

    def take_http(self, endpoint: str):
        return self._take(self.http, lambda f: f["endpoint"] in (endpoint, "*"))

    def take_socket(self, socket: str, role: str | None):
        return self._take(self.sockets, lambda f: f["socket"] == socket and f.get("role") in (None, role))

    def take_drop(self, session_id: str, to_role: str, kind):
        return self._take(self.forwarding, lambda f: kind in f["kinds"] and f.get("to") in (None, to_role)
                          and f.get("session_id") in (None, session_id))
