"""Command line and start-up: `run --port N [--state FILE] [--turn ...] [--tls-cert/--tls-key] ...`.

Prints "listening=http(s)://127.0.0.1:N" (flushed) once the socket accepts
connections, then serves until SIGTERM or SIGINT. With TLS it first prints
"test_api=http://127.0.0.1:M", a plain-HTTP listener for the test API alone.
"""
import argparse
import asyncio
import signal
import ssl
import sys

from aiohttp import web

from .lifetime import die_with_parent
from .plane import Plane, Settings
from .routing import Dispatcher
from .state import State
from .test_api import loopback_only, routes
from .turn import Turn


def parse_args(argv):
    p = argparse.ArgumentParser(prog="run", description="Local lumanor control plane for tests and the demo.")
    p.add_argument("--port", type=int, required=True, help="TCP port on 127.0.0.1; 0 picks a free one")
    p.add_argument("--state", help="JSON file keeping devices and address books across restarts")
    p.add_argument("--turn", choices=("none", "coturn", "unreachable"), default="none")
    p.add_argument("--strict", action="store_true", help="require POST/PUT bodies in canonical form")
    p.add_argument("--skew-seconds", type=int, default=300, help="accepted clock difference of signed timestamps")
    p.add_argument("--pairing-ttl", type=int, default=600, help="pairing code lifetime in seconds")
    p.add_argument("--session-ttl", type=int, default=120, help="how long a session request waits for consent")
    p.add_argument("--base-path", default="", help="path prefix of the clients' base URL, e.g. /api")
    p.add_argument("--exit-with-parent", action="store_true",
                   help="stop when the starting process dies (test fixtures), coturn included")
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    args = p.parse_args(argv)
    if bool(args.tls_cert) != bool(args.tls_key):
        p.error("--tls-cert and --tls-key go together")
    if args.base_path and (not args.base_path.startswith("/") or args.base_path.endswith("/")):
        p.error("--base-path must begin with / and not end with /")
    return args


def build_app(plane: Plane, with_api: bool) -> web.Application:
    app = web.Application(middlewares=[loopback_only], client_max_size=32 * 1024 * 1024)
    app.add_routes(routes(plane))
    if with_api:
        app.router.add_route("*", "/{tail:.*}", Dispatcher(plane))
    return app


async def _start_site(app, port, context):
    runner = web.AppRunner(app, access_log=None, handle_signals=False)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", port, ssl_context=context, shutdown_timeout=0.5)
    await site.start()
    return runner, runner.addresses[0][1]


async def serve(args):
    settings = Settings(window=args.skew_seconds, strict=args.strict, pairing_ttl=args.pairing_ttl,
                        session_ttl=args.session_ttl, base_path=args.base_path)
    turn = Turn(args.turn)
    plane = Plane(settings, State(args.state), turn)
    context = None
    if args.tls_cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls_cert, args.tls_key)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        asyncio.get_running_loop().add_signal_handler(sig, stop.set)
    runners = []
    try:
        await turn.start()
        if context:
            # Test tools keep a plain-HTTP way to the test API while the clients speak TLS.
            runner, test_port = await _start_site(build_app(plane, with_api=False), 0, None)
            runners.append(runner)
            print(f"test_api=http://127.0.0.1:{test_port}", flush=True)
        runner, port = await _start_site(build_app(plane, with_api=True), args.port, context)
        runners.append(runner)
        print(f"listening={'https' if context else 'http'}://127.0.0.1:{port}", flush=True)
        await stop.wait()
    finally:
        for runner in runners:
            await runner.cleanup()
        await turn.stop()


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    if args.exit_with_parent:
        die_with_parent()
    try:
        asyncio.run(serve(args))
    except (OSError, RuntimeError, ValueError, KeyError) as exc:
        print(f"local-plane: {exc}", file=sys.stderr, flush=True)
        return 1
    return 0
