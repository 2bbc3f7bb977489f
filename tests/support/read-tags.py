#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads an MP3 file's tags with mutagen, a reader the project did not write,
# and prints them as one JSON object: the ID3v2 version ("2.4", or null with
# no ID3v2 tag), its frames in order (id, text encoding where the frame has
# one, text, and a picture's MIME type, type, description and bytes in hex),
# whether an ID3v1 or APE tag is there, and where the audio lies between the
# tags (audio_start, audio_end: byte offsets, end excluded).
# Usage: read-tags.py FILE
import json
import os
import sys

from mutagen.apev2 import APEv2, APENoHeaderError
from mutagen.id3 import ID3, ID3NoHeaderError

path = sys.argv[1]
size = os.path.getsize(path)
with open(path, "rb") as f:
    f.seek(max(0, size - 128))
    has_v1 = size >= 128 and f.read(3) == b"TAG"

result = {"version": None, "frames": [], "id3v1": has_v1, "ape": False, "audio_start": 0}
try:
    tag = ID3(path, load_v1=False)
    result["version"] = "%d.%d" % tag.version[:2]
    result["audio_start"] = tag.size
    for frame in tag.values():
        entry = {"id": frame.FrameID}
        if hasattr(frame, "encoding"):
            entry["encoding"] = int(frame.encoding)
        if hasattr(frame, "text"):
            entry["text"] = [str(t) for t in frame.text]
        if hasattr(frame, "desc"):
            entry["desc"] = frame.desc
        if frame.FrameID == "APIC":
            entry["mime"] = frame.mime
            entry["type"] = int(frame.type)
            entry["data"] = frame.data.hex()
        result["frames"].append(entry)
except ID3NoHeaderError:
    pass

end = size - (128 if has_v1 else 0)
try:
    ape = APEv2(path)
    result["ape"] = True
    del ape
except APENoHeaderError:
    pass
result["audio_end"] = end
print(json.dumps(result, ensure_ascii=False))
