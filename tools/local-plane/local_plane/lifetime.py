"""Ties a process's life to its parent's, so a killed test leaves nothing running behind."""
import ctypes
import os
import signal

PR_SET_PDEATHSIG = 1


def die_with_parent():
    """Asks the kernel for SIGTERM when the parent exits; returns at once if it already has."""
    parent = os.getppid()
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    if os.getppid() != parent:
        os.kill(os.getpid(), signal.SIGTERM)
