#!/usr/bin/env python3
"""Collects the player's runtime and writes the head of a portable free-standing show.

    collect.py --player PROGRAM --loader LOADER --audit AUDIT.so --qt-plugins DIR
               --stage DIR --out FILE [--library FILE]...

The runtime is the player (stripped), every shared library it needs (its own NEEDED entries, the
libraries it binds lazily, given by --library, the Qt plugins it uses, and all of theirs), the
dynamic loader, a default caption font and a fontconfig configuration. Libraries that only
encoders, network protocols or formats the player never reads need are replaced by stubs: same
name, versions and symbols, every function failing, and no dependencies, so the runtime does
not carry their large trees. The head written to --out is the loader, the compressed runtime and
a footer; the show's container follows it in a free-standing show.
"""

import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

# Qt plugins the player uses: the X11, Wayland and offscreen platforms, the picture formats, the
# Wayland shells and window decoration. GL integrations are left out: the player draws in
# software, so the host's graphics drivers are never loaded.
QT_PLUGINS = [
    "platforms/libqxcb.so",
    "platforms/libqwayland-generic.so",
    "platforms/libqoffscreen.so",
    "imageformats/*",
    "wayland-shell-integration/libxdg-shell.so",
    "wayland-shell-integration/libwl-shell-plugin.so",
    "wayland-decoration-client/libbradient.so",
]

# Needed by FFmpeg or SDL only for encoding, networking, hardware decoding or formats the player
# does not read (its pictures go through Qt, TurboJPEG and its own readers; its sounds and videos
# through FFmpeg's built-in decoders).
STUBBED = {
    "libx264.so.164", "libx265.so.199", "libSvtAv1Enc.so.1", "librav1e.so.0", "libaom.so.3",
    "libvpx.so.7", "libcodec2.so.1.0", "librsvg-2.so.2", "libjxl.so.0.7", "libjxl_threads.so.0.7",
    "libzvbi.so.0", "libsnappy.so.1", "libgsm.so.1", "libmp3lame.so.0", "libshine.so.3",
    "libspeex.so.1", "libtheoraenc.so.1", "libtwolame.so.0", "libxvidcore.so.4", "libvorbisenc.so.2",
    "libopenjp2.so.7", "libva.so.2", "libva-drm.so.2", "libva-x11.so.2", "libvdpau.so.1",
    "libmfx.so.1", "libOpenCL.so.1", "libxml2.so.2",
    "libchromaprint.so.1", "libbluray.so.2", "libgnutls.so.30", "librabbitmq.so.4",
    "librist.so.4", "libsrt-gnutls.so.1.5", "libssh-gcrypt.so.4", "libzmq.so.5", "libcairo.so.2",
    "libgbm.so.1", "libdecor-0.so.0", "libcrypto.so.3",
}

LIBRARY_DIRS = ["/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib"]
CAPTION_FONTS = "/usr/share/fonts/truetype/liberation2"
FONTCONFIG = "/etc/fonts"


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def needed(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", "-W", path))


def soname(path):
    found = re.findall(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", run("readelf", "-d", "-W", path))
    return found[0] if found else os.path.basename(path)


def interpreter(path):
    return re.findall(r"Requesting program interpreter: ([^\]]+)\]", run("readelf", "-l", "-W", path))[0]


def runpath(path):
    found = re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^\]]+)\]",
                       run("readelf", "-d", "-W", path))
    origin = os.path.dirname(os.path.realpath(path))
    return [folder.replace("$ORIGIN", origin) for entry in found for folder in entry.split(":")]


def locate(name, extra=()):
    for folder in list(extra) + LIBRARY_DIRS:
        candidate = os.path.join(folder, name)
        if os.path.exists(candidate):
            return os.path.realpath(candidate)
    sys.exit(f"collect.py: library {name} not found")


def write_stub(real, name, target, scratch):
    """A library of the same name, versions and symbols whose functions all return 0."""
    versions = []
    for line in run("readelf", "-V", "-W", real).splitlines():
        match = re.search(r"Flags: (\S+)\s+Index: \d+\s+Cnt: \d+\s+Name: (\S+)", line)
        if match and match.group(1) != "BASE" and match.group(2) not in versions:
            versions.append(match.group(2))
    by_version = {version: [] for version in versions}
    assembly = [".text"]
    data = [".bss"]
    for line in run("readelf", "--dyn-syms", "-W", real).splitlines():
        fields = line.split()
        if len(fields) < 8 or fields[6] in ("UND", "ABS") or fields[4] not in ("GLOBAL", "WEAK"):
            continue
        kind, size, symbol = fields[3], fields[2], fields[7]
        if "@@" in symbol:
            symbol, version = symbol.split("@@")
        elif "@" in symbol:
            continue  # an older version's symbol: bound only by older programs
        else:
            version = None
        if kind in ("FUNC", "IFUNC"):
            assembly += [f'.globl "{symbol}"', f'.type "{symbol}",@function', f'"{symbol}":',
                         "xor %eax, %eax", "ret"]
        elif kind == "OBJECT":
            size = int(size, 0) if size.isdigit() else int(size, 16)
            data += [f'.globl "{symbol}"', f'.type "{symbol}",@object',
                     f'.size "{symbol}",{max(size, 1)}', f'"{symbol}":', f".zero {max(size, 1)}"]
        else:
            continue
        if version:
            by_version.setdefault(version, []).append(symbol)
        elif versions:
            by_version[versions[0]].append(symbol)
        else:
            by_version.setdefault("", []).append(symbol)
    source = os.path.join(scratch, name + ".s")
    with open(source, "w") as out:
        out.write("\n".join(assembly + data) + "\n")
    script = os.path.join(scratch, name + ".map")
    with open(script, "w") as out:
        if "" in by_version:
            out.write("{ global: %s; };\n" % "; ".join(f'"{s}"' for s in by_version[""]))
        else:
            for version in by_version:
                symbols = "".join(f' "{s}";' for s in by_version[version])
                out.write(f"{version} {{ global:{symbols} }};\n" if symbols
                          else f"{version} {{ }};\n")
    run("cc", "-shared", "-nostdlib", "-o", target, source, f"-Wl,-soname,{name}",
        f"-Wl,--version-script,{script}", "-Wl,-z,noexecstack")


def collect(args):
    if os.path.exists(args.stage):
        shutil.rmtree(args.stage)
    for folder in ("bin", "lib", "plugins", "fonts", "fontconfig/conf.d", ".stubs"):
        os.makedirs(os.path.join(args.stage, folder))
    lib = os.path.join(args.stage, "lib")
    run("strip", "--strip-all", "-o", os.path.join(args.stage, "bin", "lumivue"), args.player)
    shutil.copy(os.path.realpath(interpreter(args.player)), os.path.join(lib, "ld-linux-x86-64.so.2"))
    shutil.copy(args.audit, os.path.join(lib, "lumivue-audit.so"))

    pending = [args.player] + list(args.library)
    origins = {}
    for pattern in QT_PLUGINS:
        folder, name = os.path.split(pattern)
        source = os.path.join(args.qt_plugins, folder)
        os.makedirs(os.path.join(args.stage, "plugins", folder), exist_ok=True)
        for entry in sorted(os.listdir(source)):
            if name == "*" or entry == name:
                target = os.path.join(args.stage, "plugins", folder, entry)
                shutil.copy(os.path.join(source, entry), target)
                origins[target] = os.path.join(source, entry)
                pending.append(target)
    seen = set()
    stubs = []
    while pending:
        path = pending.pop()
        # The original file's run path: a copy in the stage has lost its $ORIGIN.
        origin = path if not path.startswith(args.stage) else origins.get(path, path)
        for name in needed(path):
            if name in seen or name.startswith("ld-linux"):
                continue
            seen.add(name)
            real = locate(name, runpath(origin))
            target = os.path.join(lib, name)
            if name in STUBBED:
                write_stub(real, name, target, os.path.join(args.stage, ".stubs"))
                stubs.append(name)
            else:
                shutil.copy(real, target)
                origins[target] = real
                pending.append(target)
    for library in args.library:  # the lazily bound ones, by the name they are asked for
        name = soname(library)
        if name not in seen:
            shutil.copy(os.path.realpath(library), os.path.join(lib, name))
    shutil.rmtree(os.path.join(args.stage, ".stubs"))

    # Qt reads qt.conf beside the program it runs as: the dynamic loader, in lib/.
    with open(os.path.join(lib, "qt.conf"), "w") as out:
        out.write("[Paths]\nPrefix=..\nPlugins=plugins\nLibraries=lib\n")
    for style in ("Regular", "Bold", "Italic", "BoldItalic"):
        shutil.copy(os.path.join(CAPTION_FONTS, f"LiberationSans-{style}.ttf"),
                    os.path.join(args.stage, "fonts"))
    conf = os.path.join(FONTCONFIG, "conf.d")
    for entry in sorted(os.listdir(conf)):
        if entry.endswith(".conf"):
            shutil.copy(os.path.realpath(os.path.join(conf, entry)),
                        os.path.join(args.stage, "fontconfig", "conf.d", entry))
    with open(os.path.join(args.stage, "fontconfig", "fonts.conf"), "w") as out:
        out.write("""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<!-- The runtime's fonts first, then the host's. -->
<fontconfig>
  <dir prefix="relative">../fonts</dir>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <dir>~/.fonts</dir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <cachedir>~/.fontconfig</cachedir>
  <include ignore_missing="yes" prefix="relative">conf.d</include>
</fontconfig>
""")
    return stubs


def entries(stage):
    """Folders, then files and links, by name, relative to the stage."""
    folders, files = [], []
    for root, dirs, names in os.walk(stage):
        dirs.sort()
        for name in sorted(dirs):
            folders.append(os.path.relpath(os.path.join(root, name), stage))
        for name in sorted(names):
            files.append(os.path.relpath(os.path.join(root, name), stage))
    return folders, files


def write_payload(stage, path):
    """The runtime as one stream of entries, the manifest first. Returns the unpacked size."""
    folders, files = entries(stage)

    def header(kind, name, mode, size):
        encoded = name.encode()
        return kind + struct.pack("<H", len(encoded)) + encoded + struct.pack("<IQ", mode, size)

    manifest = []
    for name in files:
        crc, size = 0, 0
        with open(os.path.join(stage, name), "rb") as source:
            while block := source.read(1 << 20):
                crc = zlib.crc32(block, crc)
                size += len(block)
        manifest.append(f"{crc:08x} {size} {name}\n")
    text = "".join(manifest).encode()
    total = 0
    with open(path, "wb") as out:
        out.write(header(b"f", ".manifest", 0o644, len(text)) + text)
        for name in folders:
            out.write(header(b"d", name, 0o700, 0))
        for name in files:
            source_path = os.path.join(stage, name)
            mode = 0o755 if os.access(source_path, os.X_OK) else 0o644
            out.write(header(b"f", name, mode, os.path.getsize(source_path)))
            with open(source_path, "rb") as source:
                shutil.copyfileobj(source, out)
            total += os.path.getsize(source_path)
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--player")
    parser.add_argument("--loader", required=True)
    parser.add_argument("--audit")
    parser.add_argument("--qt-plugins")
    parser.add_argument("--stage", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--library", action="append", default=[])
    parser.add_argument("--level", default="19")
    # Packs a stage made elsewhere as it is (the loader's tests).
    parser.add_argument("--pack-only", action="store_true")
    args = parser.parse_args()
    if not args.pack_only:
        collect(args)
    raw = args.out + ".raw"
    size = write_payload(args.stage, raw)
    run("zstd", f"-{args.level}", "-q", "-f", "--rm", raw, "-o", raw + ".zst")
    with open(raw + ".zst", "rb") as source:
        compressed = source.read()
    os.remove(raw + ".zst")
    with open(args.loader, "rb") as source:
        loader = source.read()
    key = hashlib.sha256(compressed).hexdigest()[:32].encode()
    footer = b"LMVURT01" + struct.pack("<QQ", len(loader), len(compressed)) + key
    temporary = args.out + ".part"
    with open(temporary, "wb") as out:
        out.write(loader + compressed + footer)
    os.chmod(temporary, 0o755)
    os.replace(temporary, args.out)
    print(f"runtime: {size} bytes unpacked, {len(compressed)} compressed, key {key.decode()}")


if __name__ == "__main__":
    main()
