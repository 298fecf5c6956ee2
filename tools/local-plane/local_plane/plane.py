"""The plane's shared context: settings, clock, records, logs, faults and open sockets.

Everything runs on one asyncio loop, so no locking is needed around these.
"""
import dataclasses
import json
import sys
import time

from .faults import FaultBook
from .signatures import NonceBook
from .state import State


@dataclasses.dataclass
class Settings:
    window: int = 300           # accepted clock difference of signed timestamps, seconds
    strict: bool = False        # POST/PUT bodies must arrive in canonical form
    pairing_ttl: int = 600
    session_ttl: int = 120
    base_path: str = ""         # path prefix the clients' base URL carries, stripped before signing


class Plane:
    def __init__(self, settings: Settings, state: State, turn):
        self.settings = settings
        self.state = state
        self.turn = turn
        self.nonces = NonceBook()
        self.faults = FaultBook()
        self.presence = {}   # device id -> list of open presence sockets (Peer)
        self.relays = {}     # session id -> SessionRelay
        self.logs = {"requests": [], "auth_failures": [], "route_reports": [], "end_calls": [],
                     "socket_events": [], "socket_closes": []}

    def now(self) -> float:
        return time.time() + self.faults.clock_offset

    def record(self, kind: str, entry: dict) -> dict:
        log = self.logs[kind]
        entry = dict(seq=len(log), time=self.now(), **entry)
        log.append(entry)
        return entry

    async def push(self, device_id: str, event: dict):
        """Sends a presence event to every authenticated presence socket of a device."""
        text = json.dumps(event, separators=(",", ":"), sort_keys=True)
        for peer in list(self.presence.get(device_id, [])):
            await peer.send_text(text)

    def refuse(self, where: str, reason: str, **details):
        """Logs why a caller was refused; the reason never holds key material or whole tickets."""
        print(f"local-plane: refused {where}: {reason}", file=sys.stderr, flush=True)
        self.record("auth_failures", dict(where=where, reason=reason, **details))


def short(ticket: str) -> str:
    return ticket[:6] + "…" if ticket else ""
