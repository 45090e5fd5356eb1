#!/usr/bin/env python3
"""Builds assets/fonts/ from the upstream font packages, and checks the result.

    prepare-fonts.py build OUT_DIR        fetch (npm pack, Debian packages), prepare, write OUT_DIR
    prepare-fonts.py build-debian OUT_DIR  only the families taken from Debian packages, their
                                          section of SOURCES.txt replaced
    prepare-fonts.py check OUT_DIR        verify an already prepared OUT_DIR

Qt 6.4 has no per-font switch for OpenType features, so the features that
would change what the writer typed (ligatures, and the contextual swaps of the
two script faces) are taken out of the files themselves. Everything else
(glyphs, names, the other features, kerning) is left as shipped.

Needs Debian's python3-fonttools, npm and the Debian font packages named in
DEBIAN_FAMILIES; scripts/prepare-fonts installs them.
"""

import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

from fontTools.ttLib import TTFont

# Every file loses these; the script faces also lose "calt", whose swaps
# depend on the neighbouring letters and so jump while the writer types.
DROP_ALWAYS = ("liga", "clig")

# (family name as Qt must see it, output folder, npm package, pinned version,
#  extra GSUB features to drop)
FAMILIES = [
    ("EB Garamond", "EBGaramond", "@expo-google-fonts/eb-garamond", "0.4.3", ()),
    ("Lora", "Lora", "@expo-google-fonts/lora", "0.4.2", ()),
    ("Libre Baskerville", "LibreBaskerville", "@expo-google-fonts/libre-baskerville", "0.4.3", ()),
    ("Crimson Text", "CrimsonText", "@expo-google-fonts/crimson-text", "0.4.0", ()),
    ("Merriweather", "Merriweather", "@expo-google-fonts/merriweather", "0.4.2", ()),
    ("Source Serif 4", "SourceSerif4", "@expo-google-fonts/source-serif-4", "0.4.1", ()),
    ("Noto Serif", "NotoSerif", "@expo-google-fonts/noto-serif", "0.4.2", ()),
    ("Inter", "Inter", "@expo-google-fonts/inter", "0.4.2", ()),
    ("Roboto", "Roboto", "@expo-google-fonts/roboto", "0.4.3", ()),
    ("Open Sans", "OpenSans", "@expo-google-fonts/open-sans", "0.4.2", ()),
    ("Cinzel", "Cinzel", "@expo-google-fonts/cinzel", "0.4.2", ()),
    ("Playfair Display", "PlayfairDisplay", "@expo-google-fonts/playfair-display", "0.4.2", ()),
    ("Bebas Neue", "BebasNeue", "@expo-google-fonts/bebas-neue", "0.4.1", ()),
    ("Abril Fatface", "AbrilFatface", "@expo-google-fonts/abril-fatface", "0.4.1", ()),
    ("Great Vibes", "GreatVibes", "@expo-google-fonts/great-vibes", "0.4.1", ()),
    ("Pacifico", "Pacifico", "@expo-google-fonts/pacifico", "0.4.1", ("calt",)),
    ("Caveat", "Caveat", "@expo-google-fonts/caveat", "0.4.2", ("calt",)),
    ("Permanent Marker", "PermanentMarker", "@expo-google-fonts/permanent-marker", "0.4.0", ()),
    ("Fredericka the Great", "FrederickaTheGreat", "@expo-google-fonts/fredericka-the-great", "0.4.1", ()),
    ("Bungee", "Bungee", "@expo-google-fonts/bungee", "0.4.1", ()),
]

# Families that Google Fonts does not ship as npm packages, taken from the
# installed Debian package files instead: (family name as Qt must see it,
# output folder, {output suffix: (Debian package, file)}, (licence package,
# licence file), extra GSUB features to drop). The code face: a monospace
# family, so that listings keep their columns.
DEBIAN_FAMILIES = [
    ("DejaVu Sans Mono", "DejaVuSansMono", {
        "Regular": ("fonts-dejavu-core", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"),
        "Italic": ("fonts-dejavu-extra", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf"),
        "Bold": ("fonts-dejavu-core", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"),
        "BoldItalic": ("fonts-dejavu-extra", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-BoldOblique.ttf"),
     }, ("fonts-dejavu-core", "/usr/share/doc/fonts-dejavu-core/copyright"), ()),
]

# (style name, folder in the npm package, output file suffix, weight, italic)
STYLES = [
    ("Regular", "400Regular", "Regular", 400, False),
    ("Italic", "400Regular_Italic", "Italic", 400, True),
    ("Bold", "700Bold", "Bold", 700, False),
    ("Bold Italic", "700Bold_Italic", "BoldItalic", 700, True),
]

# Features HarfBuzz applies to Latin text unless told otherwise; a ligature
# reachable from one of these would still fire in Qt.
DEFAULT_ON = {"rvrn", "ccmp", "locl", "rlig", "rclt", "calt", "clig", "liga"}

# Of those, the ones that can turn ordinary typed letters into something
# else; ccmp and locl only compose accents and language-specific forms.
REWRITING = {"rlig", "rclt", "calt", "clig", "liga"}


def drop_tags(family_extra):
    return set(DROP_ALWAYS) | set(family_extra)


# --------------------------------------------------------------------------
# fetching


def fetch(package, version, workdir):
    """npm pack the pinned version into workdir, unpack it, return its root."""
    out = subprocess.run(
        ["npm", "pack", "--silent", f"{package}@{version}"],
        cwd=workdir, check=True, capture_output=True, text=True,
    ).stdout.split()
    tgz = os.path.join(workdir, out[-1])
    dest = os.path.join(workdir, os.path.basename(tgz)[: -len(".tgz")])
    with tarfile.open(tgz) as tar:
        tar.extractall(dest)
    return os.path.join(dest, "package")


def source_file(pkg_root, folder):
    d = os.path.join(pkg_root, folder)
    if not os.path.isdir(d):
        return None
    ttfs = [f for f in os.listdir(d) if f.endswith(".ttf")]
    if len(ttfs) != 1:
        sys.exit(f"expected one .ttf in {d}, found {ttfs}")
    return os.path.join(d, ttfs[0])


# --------------------------------------------------------------------------
# preparing


def fix_names(font, family, style):
    """Make the family/style pair that Qt reads exactly ours. Returns changes."""
    changes = []
    name = font["name"]
    has_typo = any(r.nameID == 16 for r in name.names)
    wanted = {1: family, 2: style}
    if has_typo:
        wanted.update({16: family, 17: style})
    for rec in name.names:
        want = wanted.get(rec.nameID)
        if want is not None and rec.toUnicode() != want:
            changes.append(f"name {rec.nameID}: {rec.toUnicode()!r} -> {want!r}")
            rec.string = want
    for nid, want in wanted.items():
        if name.getName(nid, 3, 1, 0x409) is None:
            changes.append(f"name {nid}: added {want!r}")
            name.setName(want, nid, 3, 1, 0x409)
    return changes


def drop_features(font, tags):
    """Remove GSUB feature records with these tags and every reference to them.

    Lookups are left in place: some may still be called from other lookups,
    and an unreferenced lookup costs a few bytes but does nothing.
    Returns the tags that were actually present.
    """
    if "GSUB" not in font:
        return []
    table = font["GSUB"].table
    if not table.FeatureList:
        return []
    records = table.FeatureList.FeatureRecord
    dropped = sorted({r.FeatureTag for r in records if r.FeatureTag in tags})
    if not dropped:
        return []
    keep = [i for i, r in enumerate(records) if r.FeatureTag not in tags]
    remap = {old: new for new, old in enumerate(keep)}
    table.FeatureList.FeatureRecord = [records[i] for i in keep]
    table.FeatureList.FeatureCount = len(keep)

    if table.ScriptList:
        for srec in table.ScriptList.ScriptRecord:
            systems = [srec.Script.DefaultLangSys]
            systems += [lrec.LangSys for lrec in srec.Script.LangSysRecord]
            for ls in systems:
                if ls is None:
                    continue
                ls.FeatureIndex = [remap[i] for i in ls.FeatureIndex if i in remap]
                ls.FeatureCount = len(ls.FeatureIndex)
                if ls.ReqFeatureIndex != 0xFFFF:
                    ls.ReqFeatureIndex = remap.get(ls.ReqFeatureIndex, 0xFFFF)

    variations = getattr(table, "FeatureVariations", None)
    if variations:
        for vrec in variations.FeatureVariationRecord:
            subst = vrec.FeatureTableSubstitution
            subst.SubstitutionRecord = [
                r for r in subst.SubstitutionRecord if r.FeatureIndex in remap
            ]
            for r in subst.SubstitutionRecord:
                r.FeatureIndex = remap[r.FeatureIndex]
            subst.SubstitutionCount = len(subst.SubstitutionRecord)
    return dropped


def prepare(src, dst, family, style, tags):
    font = TTFont(src, recalcBBoxes=False, recalcTimestamp=False)
    if "glyf" not in font:
        sys.exit(f"{src}: not TrueType outlines; pick a .ttf source")
    if "fvar" in font:
        sys.exit(f"{src}: variable font; pick a source with static instances")
    glyphs_before = font.getGlyphOrder()
    features_before = gsub_tags(font)

    changes = fix_names(font, family, style)
    dropped = drop_features(font, tags)

    if not changes and not dropped:
        # Nothing to do: keep the upstream file byte for byte.
        shutil.copyfile(src, dst)
        return changes, dropped

    font.save(dst)
    out = TTFont(dst)
    if out.getGlyphOrder() != glyphs_before:
        sys.exit(f"{dst}: glyph set changed")
    if gsub_tags(out) != features_before - set(dropped):
        sys.exit(f"{dst}: features other than {dropped} changed")
    return changes, dropped


def write_licence(pkg_root, family_dir, font_path):
    with open(os.path.join(pkg_root, "LICENSE_FONT"), encoding="utf-8") as f:
        text = f.read().replace("\r\n", "\n").strip("\n") + "\n"
    if "SIL OPEN FONT LICENSE" in text.upper():
        name = "OFL.txt"
    else:
        # Apache-licensed faces ship the bare licence; the copyright comes
        # from the font itself.
        name = "LICENSE.txt"
        if not text.lstrip().startswith("Copyright"):
            copyright_line = TTFont(font_path, lazy=True)["name"].getDebugName(0)
            text = f"{copyright_line}\n\n{text}"
    with open(os.path.join(family_dir, name), "w", encoding="utf-8") as f:
        f.write(text)
    return name


def build(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    log = io.StringIO()
    log.write(
        "Bundled fonts: where they come from and what was changed.\n"
        "Regenerate with scripts/prepare-fonts (needs the npm registry).\n\n"
        "Each family is the Google Fonts static instance set shipped in the\n"
        "named npm package. Changes: the GSUB feature records listed below\n"
        "were removed (their lookups stay in the file, unreferenced); glyphs,\n"
        "other features, metrics and names are as shipped unless listed.\n"
        "Files with nothing listed are byte-identical to the upstream files.\n\n"
    )
    with tempfile.TemporaryDirectory(prefix="evrelle-fonts-") as work:
        for family, dirname, package, version, extra in FAMILIES:
            pkg_root = fetch(package, version, work)
            family_dir = os.path.join(out_dir, dirname)
            if os.path.isdir(family_dir):
                shutil.rmtree(family_dir)
            os.makedirs(family_dir)
            log.write(f"{family}  ({package}@{version})\n")
            tags = drop_tags(extra)
            first = None
            for style, folder, suffix, _, _ in STYLES:
                src = source_file(pkg_root, folder)
                if src is None:
                    log.write(f"  {style}: none (the family has no such style)\n")
                    continue
                dst = os.path.join(family_dir, f"{dirname}-{suffix}.ttf")
                changes, dropped = prepare(src, dst, family, style, tags)
                first = first or dst
                what = []
                if dropped:
                    what.append("removed GSUB " + ", ".join(dropped))
                what += changes
                log.write(f"  {os.path.basename(dst)}  <- {os.path.basename(src)}"
                          f"{': ' + '; '.join(what) if what else ''}\n")
                print(f"{family} {style}: {'; '.join(what) or 'unchanged'}")
            lic = write_licence(pkg_root, family_dir, first)
            log.write(f"  {lic}  <- LICENSE_FONT\n\n")
    build_debian(out_dir, log)
    with open(os.path.join(out_dir, "SOURCES.txt"), "w", encoding="utf-8") as f:
        f.write(log.getvalue())


DEBIAN_HEADER = (
    "Taken from Debian packages (the installed files; same changes as above):\n\n"
)


def debian_version(package):
    return subprocess.run(
        ["dpkg-query", "-W", "-f=${Version}", package],
        check=True, capture_output=True, text=True,
    ).stdout.strip()


def build_debian(out_dir, log):
    """The DEBIAN_FAMILIES into out_dir, their section written to log."""
    log.write(DEBIAN_HEADER)
    for family, dirname, files, (lic_package, lic_file), extra in DEBIAN_FAMILIES:
        family_dir = os.path.join(out_dir, dirname)
        if os.path.isdir(family_dir):
            shutil.rmtree(family_dir)
        os.makedirs(family_dir)
        packages = sorted({package for package, _ in files.values()})
        log.write(f"{family}  ({', '.join(f'{p}={debian_version(p)}' for p in packages)})\n")
        tags = drop_tags(extra)
        for style, _, suffix, _, _ in STYLES:
            package, src = files[suffix]
            dst = os.path.join(family_dir, f"{dirname}-{suffix}.ttf")
            changes, dropped = prepare(src, dst, family, style, tags)
            what = (["removed GSUB " + ", ".join(dropped)] if dropped else []) + changes
            log.write(f"  {os.path.basename(dst)}  <- {package}:{src}"
                      f"{': ' + '; '.join(what) if what else ''}\n")
            print(f"{family} {style}: {'; '.join(what) or 'unchanged'}")
        # The Debian copyright file holds the family's licence (for DejaVu: the Bitstream Vera
        # licence, which allows changed copies under names without "Bitstream" or "Vera").
        shutil.copyfile(lic_file, os.path.join(family_dir, "LICENSE.txt"))
        log.write(f"  LICENSE.txt  <- {lic_package}:{lic_file}\n\n")


def rebuild_debian(out_dir):
    """Only the Debian families: their folders and their part of SOURCES.txt."""
    path = os.path.join(out_dir, "SOURCES.txt")
    with open(path, encoding="utf-8") as f:
        kept = f.read().split(DEBIAN_HEADER)[0]
    log = io.StringIO()
    log.write(kept)
    build_debian(out_dir, log)
    with open(path, "w", encoding="utf-8") as f:
        f.write(log.getvalue())


# --------------------------------------------------------------------------
# checking


def gsub_tags(font):
    if "GSUB" not in font or not font["GSUB"].table.FeatureList:
        return set()
    return {r.FeatureTag for r in font["GSUB"].table.FeatureList.FeatureRecord}


def reachable_lookups(table, feature_tags):
    """Indices of lookups that the given features reach, nested calls included."""
    todo = []
    for r in table.FeatureList.FeatureRecord:
        if r.FeatureTag in feature_tags:
            todo += r.Feature.LookupListIndex
    seen = set()
    while todo:
        i = todo.pop()
        if i in seen or i >= len(table.LookupList.Lookup):
            continue
        seen.add(i)
        for st in table.LookupList.Lookup[i].SubTable:
            st = getattr(st, "ExtSubTable", st)
            for attr in ("SubstLookupRecord", "SubstLookupRecords"):
                for rec in getattr(st, attr, None) or []:
                    todo.append(rec.LookupListIndex)
            for rulesets in ("SubRuleSet", "SubClassSet", "ChainSubRuleSet", "ChainSubClassSet"):
                for rs in getattr(st, rulesets, None) or []:
                    if rs is None:
                        continue
                    for rule in (getattr(rs, "SubRule", None) or getattr(rs, "SubClassRule", None)
                                 or getattr(rs, "ChainSubRule", None)
                                 or getattr(rs, "ChainSubClassRule", None) or []):
                        for rec in rule.SubstLookupRecord:
                            todo.append(rec.LookupListIndex)
    return seen


def default_features(table):
    """Feature tags of the default language system of DFLT and latn, the ones
    Qt uses for Latin text."""
    tags = set()
    for srec in table.ScriptList.ScriptRecord:
        ls = srec.Script.DefaultLangSys
        if srec.ScriptTag in ("DFLT", "latn") and ls is not None:
            tags |= {table.FeatureList.FeatureRecord[i].FeatureTag for i in ls.FeatureIndex}
    return tags


def ligatures(font, feature_tags, letters_only):
    """(feature, input glyphs, ligature glyph) for every ligature the features
    reach; with letters_only, those joining marks onto a base are skipped
    (that is how accents compose, not a change to what was typed)."""
    if "GSUB" not in font or not font["GSUB"].table.FeatureList:
        return []
    table = font["GSUB"].table
    marks = set()
    if letters_only and "GDEF" in font and font["GDEF"].table.GlyphClassDef:
        marks = {g for g, c in font["GDEF"].table.GlyphClassDef.classDefs.items() if c == 3}
    found = []
    for tag in sorted(feature_tags & gsub_tags(font)):
        for i in sorted(reachable_lookups(table, {tag})):
            for st in table.LookupList.Lookup[i].SubTable:
                st = getattr(st, "ExtSubTable", st)
                if st.LookupType != 4:
                    continue
                for first, ligs in st.ligatures.items():
                    for lig in ligs:
                        seq = (first,) + tuple(lig.Component)
                        if not marks.intersection(seq):
                            found.append((tag, seq, lig.LigGlyph))
    return found


def check(out_dir):
    by_dir = {d: (fam, extra) for fam, d, _, _, extra in FAMILIES}
    by_dir.update({d: (fam, extra) for fam, d, _, _, extra in DEBIAN_FAMILIES})
    by_suffix = {suffix: (style, w, it) for style, _, suffix, w, it in STYLES}
    problems = []
    checked = set()
    total = 0
    for dirname in sorted(os.listdir(out_dir)):
        path = os.path.join(out_dir, dirname)
        if not os.path.isdir(path):
            continue
        if dirname not in by_dir:
            problems.append((dirname, "unknown family folder"))
            continue
        family, extra = by_dir[dirname]
        tags = drop_tags(extra)
        if not any(os.path.exists(os.path.join(path, n)) for n in ("OFL.txt", "LICENSE.txt")):
            problems.append((dirname, "no licence file"))
        for fn in sorted(os.listdir(path)):
            if not fn.endswith(".ttf"):
                continue
            checked.add(fn)
            fp = os.path.join(path, fn)
            total += os.path.getsize(fp)
            suffix = fn[len(dirname) + 1: -len(".ttf")]
            if not fn.startswith(dirname + "-") or suffix not in by_suffix:
                problems.append((fn, "unexpected file name"))
                continue
            style, weight, italic = by_suffix[suffix]
            font = TTFont(fp)
            name = font["name"]
            fam_seen = name.getDebugName(16) or name.getDebugName(1)
            sty_seen = name.getDebugName(17) or name.getDebugName(2)
            bad = []
            if "glyf" not in font or "fvar" in font:
                bad.append("not a static TrueType font")
            if (fam_seen, sty_seen) != (family, style):
                bad.append(f"names {fam_seen!r}/{sty_seen!r}")
            os2, mac = font["OS/2"], font["head"].macStyle
            if os2.usWeightClass != weight:
                bad.append(f"weight {os2.usWeightClass}")
            if bool(os2.fsSelection & 1) != italic or bool(mac & 2) != italic:
                bad.append("italic flags")
            bold = weight == 700
            if bool(os2.fsSelection & 0x20) != bold or bool(mac & 1) != bold:
                bad.append("bold flags")
            left = gsub_tags(font) & tags
            if left:
                bad.append(f"GSUB still has {sorted(left)}")
            print(f"{fn:32} {fam_seen!r:23} {sty_seen!r:14} "
                  f"{'ok' if not bad else 'FAIL ' + '; '.join(bad)}")
            problems += [(fn, b) for b in bad]
            # Not a failure: features kept on purpose that still join letters.
            if "GSUB" in font and font["GSUB"].table.FeatureList:
                on = (REWRITING - tags) & default_features(font["GSUB"].table)
                kept = ligatures(font, on, letters_only=True)
                for tag in sorted({k[0] for k in kept}):
                    some = [" ".join(k[1]) + " > " + k[2] for k in kept if k[0] == tag]
                    print(f"    note: {tag} still joins {len(some)} sequences, e.g. {some[:3]}")

    # "fi" in EB Garamond: both letters are mapped and nothing that HarfBuzz
    # applies by default joins them, so shaping yields two glyphs.
    eb = TTFont(os.path.join(out_dir, "EBGaramond", "EBGaramond-Regular.ttf"))
    cmap = eb.getBestCmap()
    f_glyph, i_glyph = cmap.get(ord("f")), cmap.get(ord("i"))
    fi = [k for k in ligatures(eb, DEFAULT_ON, letters_only=False)
          if k[1][:2] == (f_glyph, i_glyph)]
    if f_glyph is None or i_glyph is None or fi:
        problems.append(("EBGaramond-Regular.ttf", f"'fi' would not stay two glyphs: {fi}"))
    else:
        print(f"EB Garamond 'fi' -> [{f_glyph}, {i_glyph}]: two glyphs")

    print(f"{len(checked)} font files, {total / 1e6:.1f} MB")
    for where, what in problems:
        print(f"PROBLEM: {where}: {what}")
    failed = {where for where, _ in problems}
    print(f"{len(checked - failed)} passed, {len(failed)} failed")
    return 1 if problems else 0


def main(argv):
    if len(argv) != 3 or argv[1] not in ("build", "build-debian", "check"):
        sys.exit(__doc__)
    if argv[1] == "build":
        build(argv[2])
        return check(argv[2])
    if argv[1] == "build-debian":
        rebuild_debian(argv[2])
        return check(argv[2])
    return check(argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
