"""A data-channel peer in headless Chromium, for interoperability tests of our own stack.

Speaks the JSON lines of aiortc_peer.py on standard input and output:
  offerer:  prints {"type": "offer", "sdp": ...}, reads the answer.
  answerer: reads the offer, prints {"type": "answer", "sdp": ...}.
The page echoes every message its channel receives and reports
  {"event": "open", "label": ..., "max_message_size": <what we may send>},
  and {"event": "closed"} when the channel closes.
Commands read afterwards:
  {"command": "send_max"}  the page sends one binary message of the largest size we accept;
  {"command": "close"}     the page closes its peer connection;
  {"command": "kill"}      Chromium is killed at once, as a crash would end it.

Chromium is driven over its DevTools pipe (descriptors 3 and 4), runs on a fresh profile and
offers 127.0.0.1 host candidates only (its other candidates are removed from its description), so
that no packet leaves the machine.
"""
import asyncio
import ctypes
import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

LABEL = "lumanor.e2e.screen.v1"

PAGE_SCRIPT = r"""
const LABEL = %s;
let pc = null, channel = null;
function serve(ch) {
  channel = ch;
  ch.binaryType = "arraybuffer";
  const opened = () => report(JSON.stringify({event: "open", label: ch.label, max_message_size: pc.sctp.maxMessageSize}));
  if (ch.readyState === "open") opened(); else ch.onopen = opened;
  ch.onmessage = (e) => ch.send(e.data);
  ch.onclose = () => report(JSON.stringify({event: "closed"}));
}
async function start() {
  // Chromium offers real host addresses only to a page that may capture media.
  const stream = await navigator.mediaDevices.getUserMedia({audio: true});
  stream.getTracks().forEach((t) => t.stop());
  pc = new RTCPeerConnection();
}
async function gathered() {
  const done = new Promise((resolve) => {
    pc.onicegatheringstatechange = () => { if (pc.iceGatheringState === "complete") resolve(); };
  });
  await pc.setLocalDescription();
  if (pc.iceGatheringState !== "complete") await done;
  return {type: pc.localDescription.type, sdp: pc.localDescription.sdp};
}
async function makeOffer() { await start(); serve(pc.createDataChannel(LABEL)); return gathered(); }
async function makeAnswer(offer) {
  await start();
  pc.ondatachannel = (e) => serve(e.channel);
  await pc.setRemoteDescription(offer);
  return gathered();
}
async function takeAnswer(answer) { await pc.setRemoteDescription(answer); return true; }
function closeAll() { pc.close(); return true; }
function sendMax() { channel.send(new Uint8Array(pc.sctp.maxMessageSize).fill(0x6d).buffer); return true; }
""" % json.dumps(LABEL)

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--disable-quic", "--disable-default-apps",
    "--allow-loopback-in-peer-connection", "--disable-features=WebRtcHideLocalIpsWithMdns",
    "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream", "--remote-debugging-pipe",
]


def emit(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def loopback_only(sdp):
    lines = sdp.split("\r\n")
    return "\r\n".join(line for line in lines if not line.startswith("a=candidate:") or " 127.0.0.1 " in line)


class Browser:
    """Chromium with its DevTools pipe; one page, commands answered in order of their ids."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="lumanor-chromium-")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        # Descriptors 3 and 4 are put in place after the fork; Python's own are close-on-exec.
        def child_setup():
            # The browser dies with this script, however it ends.
            ctypes.CDLL("libc.so.6").prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
            high_read = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
            high_write = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
            os.dup2(high_read, 3)
            os.dup2(high_write, 4)

        self.process = subprocess.Popen(
            ["/usr/bin/chromium", *CHROMIUM_FLAGS, "--user-data-dir=" + self.profile, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=child_setup, close_fds=False, start_new_session=True)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.next_id = 0
        self.pending = {}
        self.session = None

    async def run_reader(self):
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader(limit=16 * 1024 * 1024)
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), os.fdopen(self.from_browser, "rb", 0))
        while True:
            message = json.loads((await reader.readuntil(b"\0"))[:-1])
            if "id" in message:
                self.pending.pop(message["id"]).set_result(message)
            elif message.get("method") == "Runtime.bindingCalled":
                emit(json.loads(message["params"]["payload"]))

    async def call(self, method, params=None, session=True):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            command["sessionId"] = self.session
        future = asyncio.get_running_loop().create_future()
        self.pending[self.next_id] = future
        os.write(self.to_browser, json.dumps(command).encode() + b"\0")
        reply = await future
        if "error" in reply:
            raise SystemExit(f"{method} failed: {reply['error']}")
        return reply["result"]

    async def open_page(self):
        targets = (await self.call("Target.getTargets", session=False))["targetInfos"]
        while not any(t["type"] == "page" for t in targets):
            await asyncio.sleep(0.1)
            targets = (await self.call("Target.getTargets", session=False))["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        attached = await self.call("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True}, session=False)
        self.session = attached["sessionId"]
        await self.call("Runtime.enable")
        await self.call("Runtime.addBinding", {"name": "report"})
        # A file: page is a secure context, which media capture needs; about:blank is not.
        page_path = os.path.join(self.profile, "peer.html")
        with open(page_path, "w") as page_file:
            page_file.write("<!doctype html><title>peer</title>")
        await self.call("Page.navigate", {"url": "file://" + page_path})
        while await self.evaluate("location.protocol") != "file:":
            await asyncio.sleep(0.05)
        await self.evaluate(PAGE_SCRIPT)

    async def evaluate(self, expression):
        result = await self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True, "returnByValue": True})
        if "exceptionDetails" in result:
            raise SystemExit("page script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def remove(self):
        self.kill()
        shutil.rmtree(self.profile, ignore_errors=True)


async def read_line():
    line = await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)
    if not line:
        raise EOFError
    return json.loads(line)


async def main(role, browser):
    reader = asyncio.create_task(browser.run_reader())
    await browser.open_page()
    if role == "offerer":
        offer = await browser.evaluate("makeOffer()")
        emit({"type": offer["type"], "sdp": loopback_only(offer["sdp"])})
        await browser.evaluate("takeAnswer(%s)" % json.dumps(await read_line()))
    else:
        answer = await browser.evaluate("makeAnswer(%s)" % json.dumps(await read_line()))
        emit({"type": answer["type"], "sdp": loopback_only(answer["sdp"])})
    while True:
        command = (await read_line())["command"]
        if command == "send_max":
            await browser.evaluate("sendMax()")
        elif command == "close":
            await browser.evaluate("closeAll()")
        elif command == "kill":
            browser.kill()
            reader.cancel()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    browser = Browser()
    try:
        asyncio.run(asyncio.wait_for(main(sys.argv[1], browser), timeout=180))  # past the test's own limit: the test ends a hang
    except EOFError:
        pass  # the test is done with us
    finally:
        browser.remove()
