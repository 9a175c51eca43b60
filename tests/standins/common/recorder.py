"""The call record of the in-process stand-in packages (Ocean, QAOA runner):
every recorded call with its arguments, in order, and failures scripted per
call name."""


class Recorder:
    def __init__(self):
        self.calls = []
        self._failures = {}

    def clear(self):
        """Forgets the calls and the scripted failures (the call list keeps
        its identity)."""
        self.calls.clear()
        self._failures.clear()

    def record(self, what, **args):
        """Records a call; raises the next failure scripted for it, if any."""
        self.calls.append((what, args))
        queue = self._failures.get(what)
        if queue:
            raise queue.pop(0)

    def calls_of(self, what):
        return [a for w, a in self.calls if w == what]

    def fail(self, what, error, times=1):
        """The next `times` calls named `what` raise `error`."""
        self._failures.setdefault(what, []).extend([error] * times)
