from dwave.system.samplers import DWaveSampler, LeapHybridSampler  # noqa: F401
