"""Dispatch of /v1/ requests: the raw path, logging, test faults, signature checks.

Routing works on the raw request target, one percent-decoded segment at a time,
so an id holding "%2F" stays one segment and the signature is checked over
exactly the bytes the client sent.
"""
import asyncio
import inspect
from urllib.parse import unquote

from aiohttp import web

from . import endpoints as ep
from . import sockets
from .canonical import BodyError, canonical_json, parse_body
from .plane import short
from .signatures import AuthError, check_signed

# (method, path pattern, operation name, handler, signed); "{}" is one path segment.
ROUTES = [
    ("POST", "/v1/devices/register", "register_device", ep.register_device, False),
    ("POST", "/v1/devices/heartbeat", "heartbeat", ep.heartbeat, True),
    ("POST", "/v1/devices/legal-acceptance", "record_legal_acceptance", ep.record_legal_acceptance, True),
    ("POST", "/v1/pairing-codes", "request_pairing_code", ep.request_pairing_code, True),
    ("POST", "/v1/pairings/claim", "claim_pairing_code", ep.claim_pairing_code, True),
    ("GET", "/v1/address-book", "fetch_address_book", ep.fetch_address_book, True),
    ("POST", "/v1/address-book/groups", "create_group", ep.create_group, True),
    ("PUT", "/v1/address-book/devices/{}", "update_address_book_device", ep.update_address_book_device, True),
    ("POST", "/v1/sessions", "create_session", ep.create_session, True),
    ("GET", "/v1/sessions/pending", "pending_sessions", ep.pending_sessions, True),
    ("POST", "/v1/sessions/{}/accept", "accept_session", ep.accept_session, True),
    ("POST", "/v1/sessions/{}/reject", "reject_session", ep.reject_session, True),
    ("POST", "/v1/sessions/{}/connectivity", "report_connectivity", ep.report_connectivity, True),
    ("POST", "/v1/sessions/{}/end", "end_session", ep.end_session, True),
    ("GET", "/v1/ws/presence", "ws_presence", sockets.presence_socket, False),
    ("GET", "/v1/ws/session", "ws_session", sockets.session_socket, False),
]


def match(method: str, path: str):
    """Returns (route, decoded segment arguments), or None when no path fits (any method)."""
    segments = path.split("/")
    path_known = False
    for route in ROUTES:
        pattern = route[1].split("/")
        if len(pattern) != len(segments):
            continue
        args = []
        for want, got in zip(pattern, segments):
            if want == "{}":
                if not got:
                    break
                args.append(unquote(got, errors="strict"))
            elif want != got:
                break
        else:
            path_known = True
            if route[0] == method:
                return route, args
    return ("405" if path_known else None), None


def _logged_header(name: str, value: str) -> list:
    """Session tickets are bearer secrets: the log keeps their scheme and first characters only."""
    if name.lower() == "authorization":
        scheme, _, token = value.partition(" ")
        value = f"{scheme} {short(token)}" if token else short(value)
    return [name, value]


def _reply_text(status: int, text: str) -> web.Response:
    return web.Response(status=status, text=text + "\n", content_type="text/plain")


def _json_reply(value) -> web.Response:
    return web.Response(status=200, text=canonical_json(value), content_type="application/json")


class Dispatcher:
    def __init__(self, plane):
        self.plane = plane

    async def __call__(self, request: web.Request):
        plane = self.plane
        raw = request.raw_path
        prefix = plane.settings.base_path
        if prefix and not raw.startswith(prefix + "/"):
            return _reply_text(404, "not found")
        path = raw[len(prefix):]
        body = await request.read()
        entry = plane.record("requests", {
            "method": request.method, "raw_path": raw, "path": path,
            "headers": [_logged_header(k.decode("latin-1"), v.decode("latin-1")) for k, v in request.raw_headers],
            "body": body.decode("utf-8", errors="replace") if body or request.body_exists else None,
            "endpoint": None, "status": None})
        response = await self._handle(request, path.split("?", 1)[0], path, body, entry)
        entry["status"] = response.status
        return response

    async def _handle(self, request, route_path, signed_path, body, entry):
        plane = self.plane
        route, args = match(request.method, route_path)
        if route is None:
            return _reply_text(404, "not found")
        if route == "405":
            return _reply_text(405, "method not allowed")
        method, _, name, handler, signed = route
        entry["endpoint"] = name
        fault = plane.faults.take_http(name)
        if fault and fault.get("delay_ms"):
            await asyncio.sleep(fault["delay_ms"] / 1000)
        if fault and fault.get("status") and not fault.get("process"):
            return self._fault_reply(fault)
        if name.startswith("ws_"):
            return await handler(plane, request)
        try:
            value = None if method == "GET" else parse_body(body)
            if plane.settings.strict:
                self._check_strict(method, body, value, request.content_type)
            device = None
            if signed:
                device = check_signed(request.headers, method, signed_path, value, plane.state.devices,
                                      plane.nonces, plane.now(), plane.settings.window)
                entry["device_id"] = device.device_id
            result = handler(plane, ep.Call(device, value, args))
            if inspect.isawaitable(result):
                result = await result
            response = _json_reply(result)
        except AuthError as exc:
            plane.refuse(f"{method} {signed_path}", str(exc))
            entry["reason"] = str(exc)
            response = _reply_text(401, f"unauthorized: {exc}")
        except (BodyError, UnicodeDecodeError) as exc:
            response = _reply_text(400, f"bad request: {exc}")
        except ep.HttpError as exc:
            response = _reply_text(exc.status, exc.text)
        if fault and fault.get("status"):
            return self._fault_reply(fault)
        return response

    def _check_strict(self, method, body, value, content_type):
        if method == "GET":
            if body:
                raise AuthError("GET request carries a body")
        elif content_type != "application/json":
            raise AuthError("body is not sent as application/json")
        elif body != canonical_json(value).encode("utf-8"):
            raise AuthError("body is not in canonical form")

    @staticmethod
    def _fault_reply(fault) -> web.Response:
        return web.Response(status=fault["status"], body=fault.get("body", "").encode("utf-8"),
                            content_type=fault.get("content_type", "application/json"))
