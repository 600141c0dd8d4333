# What Audacity must show of each plug-in, and what the Audacity check
# compares with kestrune-host.
#
# name:     the effect name Audacity lists the plug-in by (effGetEffectName).
# editor:   whether the effect dialog holds our own editor window.
# latency:  the delay the plug-in reports, which Audacity takes off the front.
# presets:  the factory presets Audacity offers: one per program, named by
#           effGetProgramNameIndexed (sweepling answers none, so its are unnamed).
# time:     the kestrune-host renders Audacity's must equal, by how they
#           answer time queries (only sweepling asks; the others render the
#           same with any answer). First Audacity's own answers: tempo 120 and
#           the sample position, no song position. Then a song position as
#           well: Audacity's selection starts at 0, so a tempo-synced LFO that
#           runs free from there must come out as one following the position.

SWEEPLING_TIME = [
    ("Audacity's time answers", ["--tempo", "120", "--time-flags", "tempo"]),
    ("song position as well", ["--tempo", "120", "--time-flags", "ppq,tempo"]),
]

PLUGINS = {
    "sweepling": dict(name="Filter", editor=True, latency=0, presets=[""] * 10, time=SWEEPLING_TIME),
    "quadspan": dict(name="Stereo", editor=True, latency=0, presets=["Default"] * 16),
    "twistband": dict(name="Twistband", editor=False, latency=0, presets=["Default"] * 3),
    "loudmire": dict(name="Loudmire", editor=True, latency=20, presets=["Loudmire Default"]),
    "chambrel": dict(name="Chambrel", editor=True, latency=0, presets=["Default"] * 10),
    "agedmire": dict(name="Agedmire", editor=True, latency=10, presets=["Agedmire Default"]),
}

VENDOR = "kestrune"
# Audacity shows the vendor version (1000, that is 0x000003E8) byte by byte,
# leading zero bytes left out.
VERSION_SHOWN = "3.232"
