#!/usr/bin/env python3
"""Source entries (deb-src) for the archives that apt source files name, as one deb822 file.

Usage: apt-source-entries.py FILE... >OUT.sources

Reads one-line files (sources.list, *.list) and deb822 files (*.sources), in the order given, and
writes one entry per archive and suite: the components of every entry for it, and its Signed-By
and Trusted where an entry gives them. A machine may list one archive twice, once with a key and
once without, which apt accepts as long as the one without comes first; entries derived file by
file in another order would then conflict.
"""

import sys


class Archive:
    def __init__(self, uri, suite):
        self.uri = uri
        self.suite = suite
        self.components = []
        self.signed_by = None
        self.trusted = None

    def add(self, components, signed_by, trusted):
        for c in components:
            if c not in self.components:
                self.components.append(c)
        if signed_by and self.signed_by is None:
            self.signed_by = signed_by
        if trusted and self.trusted is None:
            self.trusted = trusted


def one_line_entries(text):
    """(types, uri, suite, components, options) of each line of a one-line file."""
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        kind = words.pop(0)
        options = {}
        if words and words[0].startswith("["):
            # "[a=b c=d]", possibly written "[ a=b ]"
            joined = " ".join(words)
            close = joined.find("]")
            if close < 0:
                continue
            for option in joined[1:close].split():
                key, _, value = option.partition("=")
                options[key.lower()] = value
            words = joined[close + 1:].split()
        if len(words) < 2:
            continue
        yield [kind], words[0], words[1], words[2:], options


def deb822_entries(text):
    """The same for each stanza of a deb822 file, one per URI and suite."""
    stanzas, fields, key = [], {}, None
    for line in text.splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if fields:
                stanzas.append(fields)
            fields, key = {}, None
        elif line[0] in " \t" and key:
            fields[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            key = key.strip().lower()
            fields[key] = value.strip()
    for f in stanzas:
        if f.get("enabled", "yes").lower() == "no":
            continue
        options = {k: f[k] for k in ("signed-by", "trusted") if k in f}
        for uri in f.get("uris", "").split():
            for suite in f.get("suites", "").split():
                yield f.get("types", "").split(), uri, suite, f.get("components", "").split(), options


def main(paths):
    archives = {}
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        entries = deb822_entries(text) if path.endswith(".sources") else one_line_entries(text)
        for types, uri, suite, components, options in entries:
            if not {"deb", "deb-src"} & set(types):
                continue
            key = (uri.rstrip("/"), suite)
            if key not in archives:
                archives[key] = Archive(uri, suite)
            archives[key].add(components, options.get("signed-by"), options.get("trusted"))
    out = []
    for a in archives.values():
        stanza = ["Types: deb-src", "URIs: " + a.uri, "Suites: " + a.suite]
        # A suite ending in "/" is a flat archive, which has no components.
        if a.components:
            stanza.append("Components: " + " ".join(a.components))
        if a.signed_by:
            stanza.append("Signed-By: " + a.signed_by)
        if a.trusted:
            stanza.append("Trusted: " + a.trusted)
        out.append("\n".join(stanza))
    sys.stdout.write("\n\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main(sys.argv[1:])
