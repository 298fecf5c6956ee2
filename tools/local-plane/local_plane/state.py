"""The plane's records: devices, pairing codes, address books and sessions.

Only devices and address books survive a restart (in the --state file);
pairing codes, sessions, tickets and nonces live in memory.
"""
import dataclasses
import json
import os
import secrets
import tempfile
import uuid
from datetime import datetime, timezone

from .canonical import b64url_decode_strict, b64url_encode

PERMISSIONS = ("screen_view", "remote_input")


def iso(ts: float) -> str:
    return datetime.fromtimestamp(ts, timezone.utc).isoformat(timespec="seconds").replace("+00:00", "Z")


@dataclasses.dataclass
class Device:
    device_id: str
    public_key: bytes
    display_name: str
    platform: str
    legal_version: str | None = None
    last_seen: float = 0.0


@dataclasses.dataclass
class Group:
    id: str
    parent_group_id: str | None
    name: str
    position: int


@dataclasses.dataclass
class Entry:
    """A target device in one controller's address book."""
    public_id: str
    group_id: str | None = None
    alias: str | None = None
    position: int = 0


@dataclasses.dataclass
class Book:
    groups: list = dataclasses.field(default_factory=list)
    entries: list = dataclasses.field(default_factory=list)


@dataclasses.dataclass
class Session:
    session_id: str
    controller_id: str
    target_id: str
    requested: list
    requested_at: float
    expires_at: float
    state: str = "pending"
    granted: list | None = None
    tickets: dict = dataclasses.field(default_factory=dict)  # role -> ticket
    reports: dict = dataclasses.field(default_factory=dict)  # role -> report
    grant_limit: list | None = None  # tests only: the most an accept grants

    def role_of(self, device_id: str):
        if device_id == self.controller_id:
            return "controller"
        if device_id == self.target_id:
            return "agent"
        return None


class State:
    def __init__(self, path: str | None):
        self.path = path
        self.devices: dict[str, Device] = {}
        self.books: dict[str, Book] = {}
        self.codes: dict[str, tuple[str, float]] = {}  # code -> (target id, expiry)
        self.sessions: dict[str, Session] = {}
        self.tickets: dict[str, tuple[str, str]] = {}  # ticket -> (session id, role)
        if path and os.path.exists(path) and os.path.getsize(path) > 0:
            self._load()

    # persistence -----------------------------------------------------------------
    def _load(self):
        with open(self.path, encoding="utf-8") as f:
            data = json.load(f)
        for d in data.get("devices", []):
            d["public_key"] = b64url_decode_strict(d["public_key"])
            self.devices[d["device_id"]] = Device(**d)
        for owner, b in data.get("books", {}).items():
            self.books[owner] = Book([Group(**g) for g in b["groups"]], [Entry(**e) for e in b["entries"]])

    def save(self):
        if not self.path:
            return
        data = {
            "devices": [dict(dataclasses.asdict(d), public_key=b64url_encode(d.public_key))
                        for d in self.devices.values()],
            "books": {o: dataclasses.asdict(b) for o, b in self.books.items()},
        }
        folder = os.path.dirname(os.path.abspath(self.path))
        fd, tmp = tempfile.mkstemp(dir=folder, prefix=".plane-state-")
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(data, f, indent=1)
        os.replace(tmp, self.path)

    # devices ---------------------------------------------------------------------
    def register(self, public_key: bytes, display_name: str, platform: str, legal_version: str) -> Device:
        device = Device(str(uuid.uuid4()), public_key, display_name, platform, legal_version)
        self.devices[device.device_id] = device
        self.save()
        return device

    # pairing ---------------------------------------------------------------------
    def new_code(self, target_id: str, now: float, ttl: int) -> str:
        self.codes = {c: v for c, v in self.codes.items() if v[1] > now}
        while True:
            code = f"{secrets.randbelow(10**8):08d}"
            if code not in self.codes:
                break
        self.codes[code] = (target_id, now + ttl)
        return code

    def book(self, owner: str) -> Book:
        return self.books.setdefault(owner, Book())

    def entry(self, owner: str, public_id: str):
        return next((e for e in self.book(owner).entries if e.public_id == public_id), None)

    def group(self, owner: str, group_id):
        return next((g for g in self.book(owner).groups if g.id == group_id), None)

    def pair(self, owner: str, target_id: str):
        book = self.book(owner)
        if self.entry(owner, target_id) is None:
            book.entries.append(Entry(target_id, position=len(book.entries)))
            self.save()

    # sessions --------------------------------------------------------------------
    def new_session(self, controller_id, target_id, requested, now, ttl) -> Session:
        session = Session(str(uuid.uuid4()), controller_id, target_id, requested, now, now + ttl)
        self.sessions[session.session_id] = session
        return session

    def issue_tickets(self, session: Session):
        for role in ("agent", "controller"):
            ticket = b64url_encode(secrets.token_bytes(32))
            session.tickets[role] = ticket
            self.tickets[ticket] = (session.session_id, role)

    def end(self, session: Session):
        session.state = "ended"
        for ticket in session.tickets.values():
            self.tickets.pop(ticket, None)
