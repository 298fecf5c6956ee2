"""The two WebSocket endpoints: presence (signed first message) and session (ticket).

A session relay joins the agent's and the controller's socket of one session:
"ready" on connect, "peer.ready" to both once both are in, then every text
message is passed verbatim to the other end; nothing reaches an end before its
"peer.ready" (earlier messages wait in a bounded queue), and when one end
leaves the other is closed.
"""
import asyncio
import base64
import json

from aiohttp import WSMsgType, web

from .canonical import BodyError, parse_body
from .endpoints import HttpError
from .plane import short
from .signatures import AuthError, check_presence_auth

MAX_MESSAGE = 16 * 1024 * 1024
MAX_QUEUED = 256
LOGGED_TEXT = 64 * 1024  # longer messages (frames) are logged by size only
AUTH_WAIT = 10
CLOSE_WAIT = 2  # how long a close waits for the client's close reply


class Peer:
    """One open socket; sends are serialised so injected and forwarded messages never interleave."""

    def __init__(self, ws: web.WebSocketResponse, label: str):
        self.ws = ws
        self.label = label
        self._lock = asyncio.Lock()

    def record_close(self, plane, entry: dict):
        """Logs how the client left: the code of its close frame, 1006 when the connection ended
        without one, None when the plane closed the socket first."""
        plane.record("socket_closes", dict(entry, code=self.ws.close_code))

    async def send_text(self, text: str):
        async with self._lock:
            if not self.ws.closed:
                await self.ws.send_str(text)

    async def send_frame(self, frame: dict):
        """A raw frame from the test API: text, json, binary, ping, pong or close."""
        kind = frame.get("type")
        async with self._lock:
            if self.ws.closed:
                raise HttpError(409, f"{self.label} socket is closed")
            if kind == "text":
                await self.ws.send_str(frame["data"])
            elif kind == "json":
                await self.ws.send_str(json.dumps(frame["value"], separators=(",", ":")))
            elif kind == "binary":
                await self.ws.send_bytes(base64.b64decode(frame.get("base64", "")))
            elif kind == "ping":
                await self.ws.ping(frame.get("data", "").encode())
            elif kind == "pong":
                await self.ws.pong(frame.get("data", "").encode())
            elif kind == "close":
                await self.ws.close(code=frame.get("code", 1000), message=frame.get("reason", "").encode())
            else:
                raise HttpError(400, f"unknown frame type {kind!r}")


def message_kind(text: str):
    """The label forwarding filters match: payload.kind of signals and relays, else the type."""
    try:
        message = json.loads(text)
    except ValueError:
        return None
    if not isinstance(message, dict):
        return None
    payload = message.get("payload")
    if message.get("type") in ("signal", "relay") and isinstance(payload, dict) and isinstance(payload.get("kind"), str):
        return payload["kind"]
    return message.get("type") if isinstance(message.get("type"), str) else None


class SessionRelay:
    def __init__(self, plane, session_id: str):
        self.plane = plane
        self.session_id = session_id
        self.peers = {}       # role -> Peer
        self.ready = set()    # roles that were told "peer.ready"
        self.queued = {"agent": [], "controller": []}
        self.finished = False
        self._closing = set()  # close tasks, held until done

    async def join(self, role: str, peer: Peer):
        self.peers[role] = peer
        await peer.send_text('{"type":"ready"}')
        if len(self.peers) == 2:
            for r, p in self.peers.items():
                await p.send_text('{"type":"peer.ready"}')
                self.ready.add(r)
            for r in self.peers:
                for text in self.queued[r]:
                    await self.peers[r].send_text(text)
                self.queued[r].clear()

    async def forward(self, from_role: str, text: str):
        to_role = "agent" if from_role == "controller" else "controller"
        kind = message_kind(text)
        event = {"session_id": self.session_id, "from": from_role, "kind": kind, "size": len(text),
                 "text": text if len(text) <= LOGGED_TEXT else None}
        if self.plane.faults.take_drop(self.session_id, to_role, kind):
            self.plane.record("socket_events", dict(event, action="dropped"))
        elif to_role in self.ready and to_role in self.peers:
            self.plane.record("socket_events", dict(event, action="forwarded"))
            await self.peers[to_role].send_text(text)
        elif len(self.queued[to_role]) < MAX_QUEUED:
            self.plane.record("socket_events", dict(event, action="queued"))
            self.queued[to_role].append(text)
        else:
            self.plane.record("socket_events", dict(event, action="dropped: queue full"))

    async def leave(self, role: str):
        self.peers.pop(role, None)
        self.finished = True
        await self.close_all("peer left")

    async def close_all(self, reason: str):
        """Starts closing every open side; never waits for a client's close reply."""
        self.finished = True
        for peer in list(self.peers.values()):
            task = asyncio.create_task(peer.ws.close(code=1000, message=reason.encode()))
            self._closing.add(task)
            task.add_done_callback(self._closing.discard)


async def _refusal(plane, request, socket: str, role):
    """Applies a ticket/authentication refusal fault; returns a response when one applies."""
    fault = plane.faults.take_socket(socket, role)
    if fault is None:
        return None
    plane.refuse(socket, f"refused by test fault ({fault['mode']})")
    if fault["mode"] == "401":
        return web.Response(status=401, text="refused by test fault")
    ws = web.WebSocketResponse()
    await ws.prepare(request)
    if fault["mode"] == "error":
        await ws.send_str('{"type":"error","error":"ticket refused"}')
    await ws.close()
    return ws


async def session_socket(plane, request):
    header = request.headers.get("authorization", "")
    ticket = header[len("Bearer "):] if header.startswith("Bearer ") else ""
    found = plane.state.tickets.get(ticket)
    if found is None:
        plane.refuse("session socket", "missing or unknown ticket", ticket=short(ticket))
        return web.Response(status=401, text="unknown or missing session ticket")
    session_id, role = found
    refused = await _refusal(plane, request, "session", role)
    if refused is not None:
        return refused
    relay = plane.relays.setdefault(session_id, SessionRelay(plane, session_id))
    if role in relay.peers or relay.finished:
        plane.refuse("session socket", f"second connection for {role}", session_id=session_id)
        return web.Response(status=409, text=f"the {role} of this session is already connected or gone")
    ws = web.WebSocketResponse(max_msg_size=MAX_MESSAGE, autoping=True, timeout=CLOSE_WAIT)
    await ws.prepare(request)
    peer = Peer(ws, f"session {session_id} {role}")
    await relay.join(role, peer)
    try:
        async for msg in ws:
            if msg.type == WSMsgType.TEXT:
                await relay.forward(role, msg.data)
            elif msg.type == WSMsgType.BINARY:
                plane.record("socket_events", {"session_id": session_id, "from": role, "action": "binary ignored",
                                               "size": len(msg.data)})
    finally:
        await relay.leave(role)
        peer.record_close(plane, {"socket": "session", "session_id": session_id, "role": role})
    return ws


async def presence_socket(plane, request):
    refused = await _refusal(plane, request, "presence", None)
    if refused is not None:
        return refused
    ws = web.WebSocketResponse(max_msg_size=MAX_MESSAGE, autoping=True, timeout=CLOSE_WAIT)
    await ws.prepare(request)
    try:
        msg = await ws.receive(timeout=AUTH_WAIT)
        if msg.type != WSMsgType.TEXT:
            raise AuthError("first presence message is not text")
        plane.record("socket_events", {"socket": "presence", "action": "authenticate", "text": msg.data})
        device = check_presence_auth(parse_body(msg.data.encode("utf-8")), plane.state.devices,
                                     plane.nonces, plane.now(), plane.settings.window)
    except (AuthError, BodyError, asyncio.TimeoutError) as exc:
        plane.refuse("presence socket", str(exc) or "no authentication message in time")
        await ws.send_str(json.dumps({"type": "error", "error": str(exc) or "timeout"}))
        await ws.close(code=1008)
        return ws
    peer = Peer(ws, f"presence {device.device_id}")
    plane.presence.setdefault(device.device_id, []).append(peer)
    device.last_seen = plane.now()
    await peer.send_text(json.dumps({"type": "authenticated", "device_id": device.device_id}))
    try:
        async for _ in ws:
            pass  # the controller sends nothing after signing in
    finally:
        plane.presence[device.device_id].remove(peer)
        peer.record_close(plane, {"socket": "presence", "device_id": device.device_id})
    return ws
