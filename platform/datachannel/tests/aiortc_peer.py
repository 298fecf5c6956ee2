"""A data-channel peer built on aiortc, for interoperability tests of our own stack.

Speaks JSON lines on standard input and output:
  offerer:  prints {"type": "offer", "sdp": ...}, reads the answer.
  answerer: reads the offer, prints {"type": "answer", "sdp": ...}.
Then it echoes every message it receives on the data channel, text as text and bytes as bytes,
prints {"event": "open"} when its channel is open and {"event": "closed"} when the channel
closes, and exits.

Host candidates are limited to 127.0.0.1 so that no packet leaves the machine.
"""
import asyncio
import json
import sys

import aioice.ice
from aiortc import RTCPeerConnection, RTCSessionDescription

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

LABEL = "lumanor.e2e.screen.v1"


def emit(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


async def read_line():
    line = await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)
    if not line:
        raise SystemExit("standard input closed")
    return json.loads(line)


def serve(channel, done):
    @channel.on("message")
    def on_message(message):
        channel.send(message)

    @channel.on("close")
    def on_close():
        emit({"event": "closed"})
        done.set()


async def main(role):
    peer = RTCPeerConnection()
    done = asyncio.Event()
    if role == "offerer":
        channel = peer.createDataChannel(LABEL)
        serve(channel, done)
        channel.on("open", lambda: emit({"event": "open", "label": channel.label}))
        await peer.setLocalDescription(await peer.createOffer())
        emit({"type": peer.localDescription.type, "sdp": peer.localDescription.sdp})
        answer = await read_line()
        await peer.setRemoteDescription(RTCSessionDescription(answer["sdp"], answer["type"]))
    else:
        @peer.on("datachannel")
        def on_datachannel(channel):
            serve(channel, done)
            emit({"event": "open", "label": channel.label})

        offer = await read_line()
        await peer.setRemoteDescription(RTCSessionDescription(offer["sdp"], offer["type"]))
        await peer.setLocalDescription(await peer.createAnswer())
        emit({"type": peer.localDescription.type, "sdp": peer.localDescription.sdp})
    await done.wait()
    await peer.close()


if __name__ == "__main__":
    asyncio.run(asyncio.wait_for(main(sys.argv[1]), timeout=180))  # past the test's own limit: the test ends a hang
