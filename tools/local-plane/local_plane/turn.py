"""TURN credentials handed out with accepted sessions, per start-up profile.

none:        a credential pointing at a loopback port nobody serves (refused at once);
unreachable: a loopback port the plane holds open and never answers, so relay
             gathering waits until it gives up;
coturn:      a private turnserver on loopback with a static user made up per run.
"""
import asyncio
import glob
import os
import secrets
import shutil
import socket
import tempfile

from .lifetime import die_with_parent
from .state import iso

REALM = "lumanor.local"
START_ATTEMPTS = 3


def _free_port(kind=socket.SOCK_DGRAM) -> int:
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Turn:
    def __init__(self, profile: str):
        self.profile = profile
        self.username = "lumanor-" + secrets.token_hex(4)
        self.password = secrets.token_urlsafe(18)
        self.port = 0
        self._process = None
        self._holes = []
        self._workdir = None
        self.replacement = None  # a TURN server of the tests' own, set through the test API

    async def start(self):
        if self.profile == "none":
            self.port = _free_port()
        elif self.profile == "unreachable":
            self._holes = _bound_udp_and_tcp()
            self.port = self._holes[0].getsockname()[1]
        elif self.profile == "coturn":
            await self._start_coturn()

    async def _start_coturn(self):
        binary = shutil.which("turnserver")
        if binary is None:
            raise RuntimeError("turnserver (coturn) is not installed")
        self._workdir = tempfile.mkdtemp(prefix="local-plane-turn-")
        # The password goes in a private config file, not on the command line where ps shows it.
        config = os.path.join(self._workdir, "turnserver.conf")
        with open(os.open(config, os.O_WRONLY | os.O_CREAT, 0o600), "w", encoding="utf-8") as f:
            f.write(f"user={self.username}:{self.password}\n")
        # A port found free can be taken by another program's connection before turnserver binds
        # it, and turnserver then waits for it; such a start is given up and tried on other ports.
        failure = ""
        for _ in range(START_ATTEMPTS):
            failure = await self._run_coturn(binary, config)
            if not failure:
                return
            await self._stop_process()
        raise RuntimeError(failure + _log_tail(self._workdir))

    async def _run_coturn(self, binary: str, config: str) -> str:
        """Starts turnserver on fresh ports; returns why it did not come up, or "" once it listens."""
        holes = _bound_udp_and_tcp()
        self.port = holes[0].getsockname()[1]
        for hole in holes:
            hole.close()
        relay = _free_port()
        args = [binary, "-c", config, "--no-cli", "--no-tls", "--no-dtls", "--listening-ip", "127.0.0.1",
                "--relay-ip", "127.0.0.1", "--listening-port", str(self.port),
                "--min-port", str(relay), "--max-port", str(min(relay + 50, 65535)),
                "--allow-loopback-peers", "--lt-cred-mech", "--fingerprint", "--realm", REALM,
                "--no-stdout-log", "--log-file", os.path.join(self._workdir, "turn.log"),
                "--pidfile", os.path.join(self._workdir, "turn.pid"),
                "--userdb", os.path.join(self._workdir, "turn.db")]
        self._process = await asyncio.create_subprocess_exec(
            *args, stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.DEVNULL,
            stderr=asyncio.subprocess.DEVNULL, preexec_fn=die_with_parent)
        for _ in range(100):
            if self._process.returncode is not None:
                return f"turnserver exited with status {self._process.returncode}"
            if _is_listening(self.port):
                return ""
            await asyncio.sleep(0.05)
        return "turnserver did not start listening"

    async def stop(self):
        for hole in self._holes:
            hole.close()
        await self._stop_process()
        if self._workdir:
            shutil.rmtree(self._workdir, ignore_errors=True)

    async def _stop_process(self):
        if self._process and self._process.returncode is None:
            self._process.terminate()
            try:
                await asyncio.wait_for(self._process.wait(), 3)
            except asyncio.TimeoutError:
                self._process.kill()
                await self._process.wait()

    def credential(self, now: float) -> dict:
        if self.replacement:
            return {**self.replacement, "realm": REALM, "expires_at": iso(now + 3600)}
        urls = [f"turn:127.0.0.1:{self.port}?transport=udp", f"turn:127.0.0.1:{self.port}?transport=tcp"]
        return {"username": self.username, "credential": self.password, "realm": REALM,
                "urls": urls, "expires_at": iso(now + 3600)}


def _bound_udp_and_tcp() -> list:
    """A UDP and a TCP socket bound to one loopback port, neither read nor listening: a port
    that stays free for both for as long as they are held, and answers nothing."""
    for _ in range(50):
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            tcp.bind(("127.0.0.1", udp.getsockname()[1]))
            return [udp, tcp]
        except OSError:
            udp.close()
            tcp.close()
    raise RuntimeError("no loopback port free for both UDP and TCP")


def _log_tail(workdir: str) -> str:
    """The end of turnserver's log (it adds a date to the file's name), to explain a failed start."""
    logs = sorted(glob.glob(os.path.join(workdir, "turn*.log")))
    if not logs:
        return ""
    with open(logs[-1], encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()[-5:]
    return "".join("\n  turnserver: " + line for line in lines)


def _is_listening(port: int) -> bool:
    """coturn answers TCP on its listening port once it is ready."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False
