"""Waiting in tests for something to happen, no longer than needed."""

import time


def wait_until(condition, timeout):
    """Polls the condition until it holds or the time is up; its last value."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()
