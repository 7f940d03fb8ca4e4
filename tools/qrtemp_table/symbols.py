"""The program-wide variables a program defines, read from its ELF symbol
table without starting anything, so that the two programs of a comparison
can be told apart whichever order they come in."""

import struct

# ELF's identification bytes and the fields read here, for 64-bit files of
# either byte order.
MAGIC = b"\x7fELF"
SHT_SYMTAB = 2
STT_OBJECT = 1
SHN_UNDEF = 0


def variables(path):
    """The names of the data objects a program defines, or None where its
    file is not a 64-bit ELF file with a symbol table."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if data[:4] != MAGIC or data[4] != 2 or data[5] not in (1, 2):
        return None
    order = "<" if data[5] == 1 else ">"
    try:
        shoff, = struct.unpack_from(order + "Q", data, 0x28)
        shentsize, shnum = struct.unpack_from(order + "HH", data, 0x3A)
        sections = [struct.unpack_from(order + "IIQQQQIIQQ", data,
                                       shoff + i * shentsize)
                    for i in range(shnum)]
        for _, kind, _, _, offset, size, link, _, _, entsize in sections:
            if kind != SHT_SYMTAB or entsize == 0:
                continue
            strings = sections[link][4]
            names = set()
            for start in range(offset, offset + size, entsize):
                name, info, _, index = struct.unpack_from(
                    order + "IBBH", data, start)
                if info & 0xF == STT_OBJECT and index != SHN_UNDEF:
                    end = data.index(b"\0", strings + name)
                    names.add(data[strings + name:end].decode(
                        "ascii", "replace"))
            return names
    except (struct.error, IndexError, ValueError):
        return None
    return None


def kind_of(path, programs):
    """Which of the programs (protocol.PROGRAMS) a file is, by the
    variables it defines: the one whose variables it has, the larger where
    it has both; "neither", or None where its symbols cannot be read."""
    names = variables(path)
    if names is None:
        return None
    made = {kind: set(parts["inputs"]) | set(parts["results"])
            for kind, parts in programs.items()}
    matching = [kind for kind, wanted in made.items() if wanted <= names]
    if not matching:
        return "neither"
    return max(matching, key=lambda kind: len(made[kind]))
