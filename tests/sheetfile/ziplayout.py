#!/usr/bin/python3
"""Reads a zip file's records as they are and prints them as JSON.

Usage: ziplayout.py <file>

Walks the end records, the central directory and each entry's local header
and data descriptor (if any) by hand, apart from any zip library, and checks each
entry's data with Python's zipfile (checksum and size). Prints
{"zip64_end": bool, "end": {...}, "entries": [...], "bad": [...]}: "bad"
lists every record that disagrees with another (empty when the file is whole).
"""
import json
import struct
import sys
import zipfile

ZIP64_EXTRA = 0x0001
PADDING_EXTRA = 0x5050  # the writer's room for ZIP64's sizes, where they were not needed


def extras(data):
    found = {}
    at = 0
    while at + 4 <= len(data):
        tag, size = struct.unpack_from("<HH", data, at)
        found[tag] = data[at + 4:at + 4 + size]
        at += 4 + size
    return found


def main(path):
    data = open(path, "rb").read()
    bad = []
    end = len(data) - 22
    sig, _, _, count, total, dir_size, dir_offset, comment = struct.unpack_from("<IHHHHIIH", data, end)
    if sig != 0x06054B50 or comment != 0:
        bad.append("no end of central directory record at the file's end")
    result = {"end": {"entries": count, "size": dir_size, "offset": dir_offset}, "zip64_end": False}
    if struct.unpack_from("<I", data, end - 20)[0] == 0x07064B50:
        result["zip64_end"] = True
        _, disk, record, disks = struct.unpack_from("<IIQI", data, end - 20)
        fields = struct.unpack_from("<IQHHIIQQQQ", data, record)
        if fields[0] != 0x06064B50 or fields[1] != 44 or disks != 1 or disk != 0:
            bad.append("ZIP64 end record or locator malformed")
        result["zip64_end_needed"] = fields[3]
        count, total, dir_size, dir_offset = fields[6], fields[7], fields[8], fields[9]
        if record != dir_offset + dir_size:
            bad.append("ZIP64 end record not right after the directory")
    elif dir_offset + dir_size != end:
        bad.append("directory does not end where the end record begins")
    if count != total:
        bad.append("entry counts differ")
    entries = []
    at = dir_offset
    for _ in range(count):
        (sig, made, needed, flags, method, time, date, crc, packed, size, name_len, extra_len,
         comment_len, _, _, _, offset) = struct.unpack_from("<IHHHHHHIIIHHHHHII", data, at)
        if sig != 0x02014B50:
            bad.append("central entry signature at %d" % at)
            break
        name = data[at + 46:at + 46 + name_len].decode()
        central_extra = extras(data[at + 46 + name_len:at + 46 + name_len + extra_len])
        at += 46 + name_len + extra_len + comment_len
        zip64_fields = []
        wide = central_extra.get(ZIP64_EXTRA, b"")
        pos = 0
        values = {"size": size, "packed": packed, "offset": offset}
        for field in ("size", "packed", "offset"):
            if values[field] == 0xFFFFFFFF:
                values[field] = struct.unpack_from("<Q", wide, pos)[0]
                pos += 8
                zip64_fields.append(field)
        if pos != len(wide):
            bad.append(name + ": ZIP64 field of the wrong length in the directory")
        entry = {"name": name, "made": made, "needed": needed, "method": method,
                 "date": date, "time": time, "zip64": zip64_fields}
        # The local header and, for a part written as it was made, its data descriptor.
        (lsig, lneeded, lflags, lmethod, ltime, ldate, lcrc, lpacked, lsize, lname_len,
         lextra_len) = struct.unpack_from("<IHHHHHIIIHH", data, values["offset"])
        local_extra = extras(data[values["offset"] + 30 + lname_len:
                                  values["offset"] + 30 + lname_len + lextra_len])
        if lsig != 0x04034B50 or data[values["offset"] + 30:values["offset"] + 30 + lname_len] != name.encode():
            bad.append(name + ": no local header where the directory says")
        if (lneeded, lflags, lmethod, ltime, ldate) != (needed, flags, method, time, date):
            bad.append(name + ": local header and directory disagree")
        entry["local_zip64"] = ZIP64_EXTRA in local_extra
        entry["local_padding"] = PADDING_EXTRA in local_extra
        if entry["local_padding"] and (local_extra[PADDING_EXTRA] != bytes(16) or entry["local_zip64"]):
            bad.append(name + ": padding record not 16 zero bytes in place of ZIP64's sizes")
        if set(local_extra) - {ZIP64_EXTRA, PADDING_EXTRA}:
            bad.append(name + ": other extra records in the local header")
        entry["local_needed"] = lneeded
        body = values["offset"] + 30 + lname_len + lextra_len + values["packed"]
        if entry["local_zip64"]:
            if (lpacked, lsize) != (0xFFFFFFFF, 0xFFFFFFFF) or len(local_extra[ZIP64_EXTRA]) != 16:
                bad.append(name + ": ZIP64 local header without both sizes")
            local_sizes = struct.unpack("<QQ", local_extra[ZIP64_EXTRA])
        else:
            local_sizes = (lsize, lpacked)
        if flags & 8:
            if local_sizes != (0, 0) or lcrc != 0:
                bad.append(name + ": sizes both in the local header and after the data")
            dsig, dcrc = struct.unpack_from("<II", data, body)
            if entry["local_zip64"]:
                dpacked, dsize = struct.unpack_from("<QQ", data, body + 8)
                entry["descriptor"] = 8
            else:
                dpacked, dsize = struct.unpack_from("<II", data, body + 8)
                entry["descriptor"] = 4
            if (dsig, dcrc, dpacked, dsize) != (0x08074B50, crc, values["packed"], values["size"]):
                bad.append(name + ": data descriptor disagrees with the directory")
        else:
            entry["descriptor"] = 0
            if local_sizes != (values["size"], values["packed"]) or lcrc != crc:
                bad.append(name + ": local sizes disagree with the directory")
        entries.append(entry)
    result["entries"] = entries
    with zipfile.ZipFile(path) as z:
        broken = z.testzip()
        if broken is not None:
            bad.append(broken + ": does not inflate to its checksum")
        if [i.filename for i in z.infolist()] != [e["name"] for e in entries]:
            bad.append("zipfile sees other entries")
    result["bad"] = bad
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
