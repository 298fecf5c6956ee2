"""The presence and session sockets end to end, with aiohttp as the client."""
import asyncio
import json

import aiohttp
import pytest

from conftest import HANG_LIMIT, Device, paired, run


def accepted_session(plane, offered=("screen_view",)):
    agent, controller = paired(plane)
    sid = controller.ok("POST", "/v1/sessions", {"requested_permissions": ["screen_view", "remote_input"],
                                                  "target_device_id": agent.device_id})["session_id"]
    reply = agent.ok("POST", f"/v1/sessions/{sid}/accept", {"granted_permissions": list(offered)})
    return agent, controller, sid, reply


async def open_presence(http, plane, device, message=None):
    ws = await http.ws_connect(plane.url + "/v1/ws/presence")
    await ws.send_str(json.dumps(message or device.presence_auth()))
    return ws, json.loads((await ws.receive(timeout=HANG_LIMIT)).data)


async def session_socket(http, plane, ticket):
    return await http.ws_connect(plane.url + "/v1/ws/session", headers={"authorization": "Bearer " + ticket},
                                 max_msg_size=0)


async def text(ws):
    msg = await ws.receive(timeout=HANG_LIMIT)
    assert msg.type == aiohttp.WSMsgType.TEXT, msg
    return msg.data


def test_presence_sign_in_and_events(plane):
    agent, controller = paired(plane)

    async def scenario():
        async with aiohttp.ClientSession() as http:
            ws, reply = await open_presence(http, plane, controller)
            assert reply["type"] == "authenticated"
            body = {"requested_permissions": ["screen_view", "remote_input"], "target_device_id": agent.device_id}
            sid = controller.ok("POST", "/v1/sessions", body)["session_id"]
            accepted = agent.ok("POST", f"/v1/sessions/{sid}/accept",
                                {"granted_permissions": ["screen_view", "remote_input"]})
            event = json.loads(await text(ws))
            assert event["type"] == "session.accepted" and event["session_id"] == sid
            assert event["granted_permissions"] == ["screen_view", "remote_input"]
            assert event["turn"] == accepted["turn"] and event["ticket"] != accepted["ticket"]
            sid2 = controller.ok("POST", "/v1/sessions", body)["session_id"]
            agent.ok("POST", f"/v1/sessions/{sid2}/reject")
            assert json.loads(await text(ws)) == {"type": "session.rejected", "session_id": sid2}
            await ws.close()
    run(scenario())


@pytest.mark.parametrize("change", [{"signature": "A" * 86}, {"timestamp": 1}, {"type": "hello"},
                                    {"device_id": "someone"}])
def test_presence_refuses_bad_sign_in(plane, change):
    device = Device(plane).register()

    async def scenario():
        async with aiohttp.ClientSession() as http:
            ws, reply = await open_presence(http, plane, device, device.presence_auth(**change))
            assert reply["type"] == "error"
            assert (await ws.receive(timeout=HANG_LIMIT)).type in (aiohttp.WSMsgType.CLOSE, aiohttp.WSMsgType.CLOSED)
    run(scenario())


def test_session_relay(plane):
    agent, controller = paired(plane)

    async def scenario():
        async with aiohttp.ClientSession() as http:
            presence, _ = await open_presence(http, plane, controller)
            body = {"requested_permissions": ["screen_view"], "target_device_id": agent.device_id}
            sid = controller.ok("POST", "/v1/sessions", body)["session_id"]
            agent_ticket = agent.ok("POST", f"/v1/sessions/{sid}/accept",
                                    {"granted_permissions": ["screen_view"]})["ticket"]
            controller_ticket = json.loads(await text(presence))["ticket"]
            a = await session_socket(http, plane, agent_ticket)
            assert json.loads(await text(a)) == {"type": "ready"}
            early = '{"payload":{"kind":"key","public_key":"x"},"seq":1,"type":"signal"}'
            await a.send_str(early)  # waits until the controller was told peer.ready
            refused = await http.get(plane.url + "/v1/ws/session", headers={"authorization": "Bearer nope"})
            assert refused.status == 401
            c = await session_socket(http, plane, controller_ticket)
            assert [json.loads(await text(c)) for _ in range(2)] == [{"type": "ready"}, {"type": "peer.ready"}]
            assert await text(c) == early
            assert json.loads(await text(a)) == {"type": "peer.ready"}
            with pytest.raises(aiohttp.WSServerHandshakeError) as second:
                await session_socket(http, plane, agent_ticket)
            assert second.value.status == 409
            big = json.dumps({"type": "relay", "seq": 2, "payload": {"kind": "frame", "envelope": "A" * 2_200_000}})
            await a.send_str(big)
            assert await text(c) == big
            spaced = '{ "type" : "stop", "payload" : {}, "seq" : 3 }'
            await c.send_str(spaced)
            assert await text(a) == spaced
            await a.close()
            assert (await c.receive(timeout=HANG_LIMIT)).type in (aiohttp.WSMsgType.CLOSE, aiohttp.WSMsgType.CLOSED)
            logged = [v for e in plane.test_get("logs/requests") if e["endpoint"] == "ws_session"
                      for k, v in e["headers"] if k.lower() == "authorization"]
            assert logged and all(v.startswith("Bearer ") and agent_ticket not in v for v in logged)
            events = [(e["action"], e["text"]) for e in plane.test_get("logs/socket_events") if e.get("session_id") == sid]
            assert events == [("queued", early), ("forwarded", None), ("forwarded", spaced)]
    run(scenario())


def test_ready_made_session_for_socket_tests(plane):
    made = plane.test_post("sessions", {"granted_permissions": ["screen_view", "remote_input"]})

    async def scenario():
        async with aiohttp.ClientSession() as http:
            c = await session_socket(http, plane, made["tickets"]["controller"])
            a = await session_socket(http, plane, made["tickets"]["agent"])
            assert [json.loads(await text(c)) for _ in range(2)] == [{"type": "ready"}, {"type": "peer.ready"}]
            await a.send_str("not even JSON")  # passed on verbatim all the same
            assert await text(c) == "not even JSON"
    run(scenario())


async def _joined(http, plane):
    agent, controller = paired(plane)
    presence, _ = await open_presence(http, plane, controller)
    sid = controller.ok("POST", "/v1/sessions", {"requested_permissions": ["screen_view"],
                                                  "target_device_id": agent.device_id})["session_id"]
    agent_ticket = agent.ok("POST", f"/v1/sessions/{sid}/accept", {"granted_permissions": ["screen_view"]})["ticket"]
    controller_ticket = json.loads(await text(presence))["ticket"]
    a = await session_socket(http, plane, agent_ticket)
    c = await session_socket(http, plane, controller_ticket)
    for ws in (a, c):
        assert [json.loads(await text(ws)) for _ in range(2)] == [{"type": "ready"}, {"type": "peer.ready"}]
    return agent, sid, a, c


def test_drops_injections_and_end(plane):
    async def scenario():
        async with aiohttp.ClientSession() as http:
            agent, sid, a, c = await _joined(http, plane)
            plane.test_post("faults/forwarding", {"kinds": ["webrtc.answer"], "to": "controller", "times": 1})
            answer = '{"payload":{"kind":"webrtc.answer"},"seq":1,"type":"signal"}'
            await a.send_str(answer)
            await a.send_str('{"type":"stop","seq":9,"payload":{}}')
            assert json.loads(await text(c))["type"] == "stop"  # the answer never arrived
            fallback = {"payload": {"kind": "transport.fallback", "reason": "x",
                                    "transport": "encrypted-websocket-relay"}, "seq": 2, "type": "signal"}
            plane.test_post("sockets/send", {"socket": "session", "session_id": sid, "role": "agent",
                                             "frames": [{"type": "binary", "base64": "AAE="}, {"type": "ping"},
                                                        {"type": "json", "value": fallback}]})
            assert (await a.receive(timeout=HANG_LIMIT)).type == aiohttp.WSMsgType.BINARY
            assert json.loads(await text(a)) == fallback  # the client answered the ping itself
            kinds = [e["kind"] for e in plane.test_get("logs/socket_events") if e.get("session_id") == sid]
            assert kinds == ["webrtc.answer", "stop"]
            agent.ok("POST", f"/v1/sessions/{sid}/end")
            for ws in (a, c):
                assert (await ws.receive(timeout=HANG_LIMIT)).type in (aiohttp.WSMsgType.CLOSE, aiohttp.WSMsgType.CLOSED)
    run(scenario())


@pytest.mark.parametrize("mode", ["401", "error", "close"])
def test_ticket_refusal_faults(plane, mode):
    async def scenario():
        async with aiohttp.ClientSession() as http:
            agent, controller, sid, reply = accepted_session(plane)
            plane.test_post("faults/socket", {"socket": "session", "mode": mode, "times": 1})
            if mode == "401":
                with pytest.raises(aiohttp.WSServerHandshakeError):
                    await session_socket(http, plane, reply["ticket"])
            else:
                ws = await session_socket(http, plane, reply["ticket"])
                first = await ws.receive(timeout=HANG_LIMIT)
                if mode == "error":
                    assert json.loads(first.data)["type"] == "error"
                else:
                    assert first.type in (aiohttp.WSMsgType.CLOSE, aiohttp.WSMsgType.CLOSED)
            ws = await session_socket(http, plane, reply["ticket"])  # the fault was used up
            assert json.loads(await text(ws)) == {"type": "ready"}
            await ws.close()
    run(scenario())


def test_socket_closes_log_the_close_code_each_client_sent(plane):
    """A client's own code; none for the one the plane closed first because its peer left."""
    made = plane.test_post("sessions", {})
    since = len(plane.test_get("logs/socket_closes"))

    async def scenario():
        async with aiohttp.ClientSession() as http:
            agent = await session_socket(http, plane, made["tickets"]["agent"])
            controller = await session_socket(http, plane, made["tickets"]["controller"])
            await controller.close(code=4001)
            while (await agent.receive(timeout=5)).type == aiohttp.WSMsgType.TEXT:
                pass  # "ready", "peer.ready"; the plane's close is answered by the client itself
            for _ in range(50):
                if len(plane.test_get(f"logs/socket_closes?since={since}")) == 2:
                    break
                await asyncio.sleep(0.1)
    run(scenario())
    closes = {c["role"]: (c["socket"], c["session_id"], c["code"]) for c in
              plane.test_get(f"logs/socket_closes?since={since}")}
    sid = made["session_id"]
    assert closes == {"controller": ("session", sid, 4001), "agent": ("session", sid, None)}
