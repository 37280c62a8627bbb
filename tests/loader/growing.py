"""Listings that take more memory once decoded than their files do."""

HEAD = '<BMSSpecialImport>\r\n<PTMPatchStates version="1.0" count="{count}">\r\n'
TAIL = "</PTMPatchStates>\r\n</BMSSpecialImport>\r\n"


def element(name, bulletin, i):
    return (f'<Patch name="{name}" guid="{{g{i}}}" guid_bulletin="{{h{i}}}" '
            f'bulletin="{bulletin}" state="Installed" />\r\n')


def _elements(size, name, bulletin, per_byte):
    one = len(element(name, bulletin, 0)) * per_byte
    return max(1, size // one)


def windows_1252(size):
    # Names and bulletins of curly quotes and dashes: a byte each in the file,
    # three in the text.
    name, bulletin = "\u201c\u201d\u2013\u2014" * 40, "\u2018\u2019" * 20
    n = _elements(size, name, bulletin, 1)
    text = HEAD.format(count=n) + "".join(element(name, bulletin, i) for i in range(n)) + TAIL
    return text.encode("cp1252")


def utf16_cjk(size):
    # Two bytes a character in the file, three in the text.
    name, bulletin = "\u65e5\u672c\u8a9e\u306e\u540d\u524d" * 20, "\u516c\u5831" * 20
    n = _elements(size, name, bulletin, 2)
    text = HEAD.format(count=n) + "".join(element(name, bulletin, i) for i in range(n)) + TAIL
    return text.encode("utf-16-le")


def long_values(size):
    # Entries nearly as large as the text.
    name, bulletin = "N" * 4000, "B" * 4000
    n = _elements(size, name, bulletin, 1)
    text = HEAD.format(count=n) + "".join(element(name, bulletin, i) for i in range(n)) + TAIL
    return text.encode()


def one_value(size):
    # One element whose name is nearly the whole listing.
    text = HEAD.format(count=1) + element("V" * size, "MS-01", 0) + TAIL
    return text.encode()


KINDS = {
    "Windows-1252 bytes": windows_1252,
    "UTF-16 CJK": utf16_cjk,
    "long values": long_values,
    "one long value": one_value,
}
