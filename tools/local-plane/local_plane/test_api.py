"""The loopback-only test API under /_test/: logs, state, faults and socket injection.

Documented with examples in the README next to this package.
"""
import dataclasses
import ipaddress
import secrets

from aiohttp import web

from .canonical import b64url_encode
from .endpoints import HttpError

LOGS = ("requests", "auth_failures", "route_reports", "end_calls", "socket_events", "socket_closes")
SOCKET_MODES = ("401", "error", "close")


@web.middleware
async def loopback_only(request, handler):
    if request.path.startswith("/_test/"):
        peer = request.remote or ""
        if not ipaddress.ip_address(peer.split("%")[0]).is_loopback:
            return web.Response(status=403, text="test API is loopback only")
    return await handler(request)


def _ok(value=None):
    return web.json_response({"ok": True} if value is None else value)


async def _json(request) -> dict:
    try:
        body = await request.json()
    except ValueError as exc:
        raise web.HTTPBadRequest(text=f"body is not JSON: {exc}")
    if not isinstance(body, dict):
        raise web.HTTPBadRequest(text="body must be a JSON object")
    return body


def routes(plane) -> list:
    async def get_log(request):
        name = request.match_info["name"]
        if name not in LOGS:
            raise web.HTTPNotFound(text=f"logs are {LOGS}")
        since = int(request.query.get("since", "0"))
        return web.json_response(plane.logs[name][since:])

    async def get_state(request):
        devices = [{"device_id": d.device_id, "public_key": b64url_encode(d.public_key),
                    "display_name": d.display_name, "platform": d.platform, "legal_version": d.legal_version}
                   for d in plane.state.devices.values()]
        sessions = [{"session_id": s.session_id, "controller_device_id": s.controller_id,
                     "target_device_id": s.target_id, "state": s.state, "requested_permissions": s.requested,
                     "granted_permissions": s.granted, "reports": s.reports,
                     "connected": sorted(plane.relays[s.session_id].peers) if s.session_id in plane.relays else []}
                    for s in plane.state.sessions.values()]
        codes = [{"code": c, "target_device_id": t, "expires_at": e} for c, (t, e) in plane.state.codes.items()]
        books = {o: dataclasses.asdict(b) for o, b in plane.state.books.items()}
        presence = {d: len(p) for d, p in plane.presence.items() if p}
        return web.json_response({"devices": devices, "sessions": sessions, "pairing_codes": codes,
                                  "address_books": books, "presence": presence, "clock_offset": plane.faults.clock_offset,
                                  "turn_profile": plane.turn.profile})

    def fault_adder(faults: list, valid, usage: str):
        async def add(request):
            fault = await _json(request)
            if not valid(fault):
                raise web.HTTPBadRequest(text=usage)
            faults.append(fault)
            return _ok()
        return add

    add_http_fault = fault_adder(plane.faults.http, lambda f: isinstance(f.get("endpoint"), str),
                                 'endpoint (operation name or "*") is required')
    add_socket_fault = fault_adder(
        plane.faults.sockets, lambda f: f.get("socket") in ("session", "presence") and f.get("mode") in SOCKET_MODES,
        f"socket must be session or presence, mode one of {SOCKET_MODES}")
    add_drop = fault_adder(plane.faults.forwarding, lambda f: isinstance(f.get("kinds"), list),
                           "kinds (list of message kinds) is required")

    async def new_session(request):
        """An accepted session between two throw-away devices, for tests of the session socket alone."""
        body = await _json(request)
        session = quick_session(plane, body.get("granted_permissions", ["screen_view"]))
        return web.json_response({"session_id": session.session_id, "tickets": session.tickets,
                                  "turn": plane.turn.credential(plane.now()), "granted_permissions": session.granted})

    async def limit_grants(request):
        """Caps what a later accept of a session grants, whatever was requested and offered."""
        body = await _json(request)
        session = plane.state.sessions.get(body.get("session_id"))
        if session is None:
            raise web.HTTPNotFound(text="no such session")
        granted = body.get("granted_permissions")
        if not isinstance(granted, list) or not all(isinstance(p, str) for p in granted):
            raise web.HTTPBadRequest(text="granted_permissions must be a list of texts")
        session.grant_limit = granted
        return _ok()

    async def set_clock(request):
        body = await _json(request)
        plane.faults.clock_offset = float(body.get("offset_seconds", 0))
        return _ok()

    async def clear_faults(request):
        plane.faults.clear()
        return _ok()

    async def replace_turn(request):
        """Hands out a TURN server that the test runs itself (e.g. in a network namespace)."""
        body = await _json(request)
        urls = body.get("urls")
        if not (isinstance(urls, list) and urls and all(isinstance(u, str) for u in urls)
                and isinstance(body.get("username"), str) and isinstance(body.get("credential"), str)):
            raise web.HTTPBadRequest(text="urls (list of texts), username and credential are required")
        plane.turn.replacement = {"urls": urls, "username": body["username"], "credential": body["credential"]}
        return _ok()

    async def send_frames(request):
        body = await _json(request)
        peers = _select_peers(plane, body)
        if not peers:
            raise web.HTTPNotFound(text="no such open socket")
        try:
            for peer in peers:
                for frame in body.get("frames", []):
                    await peer.send_frame(frame)
        except HttpError as exc:
            return web.Response(status=exc.status, text=exc.text)
        return _ok({"ok": True, "sockets": len(peers)})

    return [web.get("/_test/logs/{name}", get_log), web.get("/_test/state", get_state),
            web.post("/_test/faults/http", add_http_fault), web.post("/_test/faults/socket", add_socket_fault),
            web.post("/_test/faults/forwarding", add_drop), web.post("/_test/clock", set_clock),
            web.post("/_test/faults/clear", clear_faults), web.post("/_test/sockets/send", send_frames),
            web.post("/_test/sessions", new_session), web.post("/_test/sessions/grant-limit", limit_grants),
            web.post("/_test/turn", replace_turn)]


def quick_session(plane, granted):
    devices = [plane.state.register(secrets.token_bytes(32), name, "windows", None) for name in ("agent", "controller")]
    session = plane.state.new_session(devices[1].device_id, devices[0].device_id, granted, plane.now(),
                                      plane.settings.session_ttl)
    session.state, session.granted = "accepted", granted
    plane.state.issue_tickets(session)
    return session


def _select_peers(plane, body) -> list:
    if body.get("socket") == "presence":
        return list(plane.presence.get(body.get("device_id"), []))
    if body.get("socket") == "session":
        relay = plane.relays.get(body.get("session_id"))
        peer = relay.peers.get(body.get("role")) if relay else None
        return [peer] if peer else []
    raise web.HTTPBadRequest(text="socket must be presence (with device_id) or session (with session_id, role)")
