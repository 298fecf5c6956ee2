"""check-layers on scratch trees laid out as ours and built with CMake and Ninja: the clean tree
passes, and each planted violation fails the check and is named, however its include is spelled
and whether the compiler or only the linker sees it."""

import pathlib
import subprocess

import pytest

CHECK = pathlib.Path(__file__).resolve().parents[1] / "check-layers"

CMAKE = """cmake_minimum_required(VERSION 3.25)
project(scratch CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
include_directories(protocol/include platform/x11/include client-core/include tests/support/include agent/src)
file(GLOB_RECURSE sources CONFIGURE_DEPENDS
  protocol/*.cpp platform/*.cpp client-core/*.cpp agent/*.cpp controller/*.cpp tests/*.cpp)
add_library(scratch OBJECT ${sources})
add_subdirectory(agent)
add_subdirectory(controller)
"""
# Each program is a core library and a main that links it.
AGENT_CMAKE = """add_library(agent_core STATIC src/agent.cpp)
add_executable(agent_main src/main.cpp)
target_link_libraries(agent_main PRIVATE agent_core)
include(links.cmake OPTIONAL)
"""

# Each layer uses what it may: the platform its toolkit and OS, protocol the standard library and
# OpenSSL, client-core the network and OpenSSL in its sources, the agent Asio's timers, a test its
# helpers, the OS and the private headers of what it tests through, the end-to-end tests both
# programs.
CLEAN = {
    "agent/CMakeLists.txt": AGENT_CMAKE,
    "controller/CMakeLists.txt": "add_library(controller_core STATIC src/controller.cpp)\n",
    "protocol/include/lumanor/protocol/wire.h": "#pragma once\nstruct Wire {};\n",
    "protocol/src/wire.cpp": '#include "lumanor/protocol/wire.h"\n#include <vector>\n#include <cstdio>\n'
                             "#include <openssl/evp.h>\n",
    "platform/x11/include/lumanor/platform/screen.h": '#pragma once\n#include "lumanor/protocol/wire.h"\n',
    "platform/x11/src/screen.cpp": '#include "lumanor/platform/screen.h"\n#include <X11/Xlib.h>\n#include <poll.h>\n',
    "client-core/include/lumanor/client_core/session.h": '#pragma once\n#include "lumanor/protocol/wire.h"\n',
    "client-core/src/session_detail.h": "#pragma once\n",
    "client-core/src/session.cpp": '#include "lumanor/client_core/session.h"\n#include "session_detail.h"\n'
                                   '#include "lumanor/platform/screen.h"\n#include <openssl/evp.h>\n'
                                   "#include <boost/asio/ip/tcp.hpp>\n#include <fstream>\n",
    "agent/src/agent.h": '#pragma once\n#include "lumanor/client_core/session.h"\n',
    "agent/src/agent.cpp": '#include "agent.h"\n#include <boost/asio/steady_timer.hpp>\n',
    "agent/src/main.cpp": "int main() {}\n",
    "platform/x11/src/screen_detail.h": "#pragma once\n",
    "agent/tests/agent_test.cpp": '#include "agent.h"\n#include "lumanor/test_support/helper.h"\n#include <unistd.h>\n'
                                  '#include "../../platform/x11/src/screen_detail.h"\n',
    "controller/src/controller.h": '#pragma once\n#include "lumanor/client_core/session.h"\n',
    "controller/src/controller.cpp": '#include "controller.h"\n',
    "tests/support/include/lumanor/test_support/helper.h": '#pragma once\n#include "lumanor/protocol/wire.h"\n',
    "tests/support/src/helper.cpp": '#include "lumanor/test_support/helper.h"\n#include <sys/wait.h>\n',
    "tests/e2e/session_test.cpp": '#include "../../agent/src/agent.h"\n#include "../../controller/src/controller.h"\n',
}

# (file, text, what the report says)
PLANTED = [
    ("protocol/src/angled.cpp", "#include <lumanor/client_core/session.h>\n",
     "protocol/src/angled.cpp reads client-core/include/lumanor/client_core/session.h: protocol may not use client-core"),
    ("platform/x11/src/spaced.cpp", '#include  "lumanor/client_core/session.h"\n',
     "platform/x11/src/spaced.cpp reads client-core/include/lumanor/client_core/session.h: platform may not use"),
    ("protocol/src/indented.cpp", '  #  include "lumanor/platform/screen.h"\n',
     "protocol/src/indented.cpp reads platform/x11/include/lumanor/platform/screen.h: protocol may not use platform"),
    ("client-core/src/relative.cpp", '#include "../../agent/src/agent.h"\n',
     "client-core/src/relative.cpp reads agent/src/agent.h: client-core may not use agent"),
    ("platform/x11/src/private.cpp", '#include "../../../client-core/src/session_detail.h"\n',
     "platform/x11/src/private.cpp reads client-core/src/session_detail.h: platform may not use client-core"),
    ("agent/src/to_controller.cpp", '#include "../../controller/src/controller.h"\n',
     "agent/src/to_controller.cpp reads controller/src/controller.h: agent may not use controller"),
    ("controller/src/to_agent.cpp", '#include "agent.h"\n',
     "controller/src/to_agent.cpp reads agent/src/agent.h: controller may not use agent"),
    ("client-core/src/uses_test_helper.cpp", '#include "lumanor/test_support/helper.h"\n',
     "client-core/src/uses_test_helper.cpp reads tests/support/include/lumanor/test_support/helper.h: client-core may not"),
    ("tests/support/src/uses_client_core.cpp", '#include "lumanor/client_core/session.h"\n',
     "tests/support/src/uses_client_core.cpp reads client-core/include/lumanor/client_core/session.h: tests/support may not"),
    ("agent/src/wait.cpp", "#include <poll.h>\n",
     "agent/src/wait.cpp:1: includes poll.h, which agent may not: OS calls stay under platform/"),
    ("client-core/src/stop.cpp", "#include <signal.h>\nvoid stop() { signal(SIGINT, SIG_IGN); }\n",
     "client-core/src/stop.cpp:1: includes signal.h, which client-core may not"),
    ("client-core/src/affinity.cpp", "#include <sched.h>\nvoid pin() { sched_yield(); }\n",
     "client-core/src/affinity.cpp:1: includes sched.h, which client-core may not"),
    ("client-core/src/log.cpp", '#include <syslog.h>\nvoid log() { syslog(LOG_INFO, "x"); }\n',
     "client-core/src/log.cpp:1: includes syslog.h, which client-core may not"),
    ("agent/src/watch.cpp", "#include <boost/asio/posix/stream_descriptor.hpp>\n",
     "agent/src/watch.cpp:1: includes boost/asio/posix/stream_descriptor.hpp, which agent may not"),
    ("controller/src/everything.cpp", "#include <boost/asio.hpp>\n",
     "controller/src/everything.cpp:1: includes boost/asio.hpp, which controller may not"),
    ("protocol/src/socket.cpp", "#include <boost/asio/ip/tcp.hpp>\n",
     "protocol/src/socket.cpp:1: includes boost/asio/ip/tcp.hpp, which protocol may not"),
    ("protocol/src/file.cpp", "#include <fstream>\n", "protocol/src/file.cpp:1: includes fstream, which protocol may not"),
    ("platform/x11/src/x_error_trap.h", "#pragma once\n#include <X11/Xlib.h>\n", None),
    ("agent/src/display.cpp", '#include "../../platform/x11/src/x_error_trap.h"\nvoid open() { XOpenDisplay(nullptr); }\n',
     "agent/src/display.cpp reads platform/x11/src/x_error_trap.h: a private file of platform/x11"),
    ("platform/x11/include/lumanor/platform/display.h", "#pragma once\n#include <X11/Xlib.h>\n",
     "platform/x11/include/lumanor/platform/display.h: public header exposes X11/Xlib.h"),
    ("platform/x11/src/display.cpp", '#include "lumanor/platform/display.h"\n', None),
    ("agent/links.cmake", "target_link_libraries(agent_main PRIVATE controller_core)\n",
     "agent/agent_main links controller/libcontroller_core.a: agent may not use controller"),
    ("client-core/src/lookup.cpp", "\n# include <netdb.h>\n", "client-core/src/lookup.cpp:2: includes netdb.h"),
    ("controller/src/draw.cpp", "#include <xcb/xcb.h>\n", "controller/src/draw.cpp:1: includes xcb/xcb.h"),
    ("protocol/src/dotted.cpp", "#include <sys/../unistd.h>\n", "protocol/src/dotted.cpp:1: includes unistd.h"),
    ("agent/src/spliced.cpp", "#\\\ninclude /* hidden */ <fcntl.h>\n", "agent/src/spliced.cpp:1: includes fcntl.h"),
    ("agent/src/computed.cpp", "#define HEADER <poll.h>\n#include HEADER\n",
     "agent/src/computed.cpp:2: an include named by a macro hides what it reads"),
    ("client-core/include/lumanor/client_core/sealed.h", "#pragma once\n#include <openssl/evp.h>\n",
     "client-core/include/lumanor/client_core/sealed.h: public header exposes openssl/evp.h"),
    ("client-core/src/sealed.cpp", '#include "lumanor/client_core/sealed.h"\n', None),
    ("protocol/include/lumanor/protocol/leaky.h", '#pragma once\n#include "../../../src/leaky_detail.h"\n',
     "protocol/include/lumanor/protocol/leaky.h: public header exposes X11/Xlib.h through protocol/src/leaky_detail.h:1"),
    ("protocol/src/leaky_detail.h", "#include <X11/Xlib.h>\n", "protocol/src/leaky_detail.h:1: includes X11/Xlib.h"),
    ("protocol/src/leaky.cpp", '#include "lumanor/protocol/leaky.h"\n', None),
]


def build_tree(root, files):
    for name, text in {"CMakeLists.txt": CMAKE, **files}.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    build = root / "build"
    for command in (["cmake", "-G", "Ninja", "-S", root, "-B", build], ["cmake", "--build", build]):
        subprocess.run(command, check=True, capture_output=True)
    return subprocess.run([CHECK, "--source", root, "--build", build], capture_output=True, text=True)


@pytest.fixture(scope="module")
def planted_report(tmp_path_factory):
    planted = {name: text for name, text, _ in PLANTED}
    return build_tree(tmp_path_factory.mktemp("planted"), {**CLEAN, **planted})


def test_the_clean_tree_passes_and_a_file_the_build_has_not_compiled_fails_it(tmp_path):
    result = build_tree(tmp_path, CLEAN)
    assert (result.returncode, result.stdout) == (0, "layers: ok\n"), result.stderr
    (tmp_path / "agent" / "src" / "late.cpp").write_text("#include <poll.h>\n")
    subprocess.run(["cmake", tmp_path / "build"], check=True, capture_output=True)
    result = subprocess.run([CHECK, "--source", tmp_path, "--build", tmp_path / "build"], capture_output=True, text=True)
    assert result.returncode != 0
    assert "late.cpp.o: build all of it first" in result.stderr


@pytest.mark.parametrize("name, expected", [(name, expected) for name, _, expected in PLANTED if expected])
def test_each_planted_violation_fails_the_check(planted_report, name, expected):
    assert planted_report.returncode == 1
    assert any(line.startswith(expected) for line in planted_report.stdout.splitlines()), planted_report.stdout


def test_no_clean_file_is_blamed(planted_report):
    blamed = {line.split(":")[0].split(" ")[0] for line in planted_report.stdout.splitlines()}
    assert not blamed & set(CLEAN), planted_report.stdout
