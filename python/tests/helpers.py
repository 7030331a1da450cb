"""What several test files share: command blocks as the simulator logs them, a Ctrl+C."""

import os
import signal
import threading

SWITCH_OFF_BLOCK = ["smu1 set enabled False", "smu2 set enabled False",
                    "smu1 set voltage 0", "smu2 set voltage 0"]


def sweep_block_on(p, s, irange, osr, start, second, limiti=None):
    """The switch-on block: the limit (when one is given) right after the range, which resets
    it, and last the limit in force read back."""
    limit = [] if limiti is None else ["%s set limiti %s" % (p, limiti)]
    return (["%s set range %d" % (p, irange)] + limit
            + ["%s set osr %d" % (p, osr), "%s set voltage %s" % (p, start),
               "%s set voltage %s" % (s, second), "%s set enabled 1" % p,
               "%s set enabled 1" % s, "%s get limiti" % p])


def sweep_block_off(p, s):
    return ["%s set enabled False" % p, "%s set enabled False" % s,
            "%s set voltage 0" % p, "%s set voltage 0" % s]


def interrupt_soon(delay):
    """A real SIGINT to this process after `delay` seconds, as Ctrl+C sends it."""
    timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer
