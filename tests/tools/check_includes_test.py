#!/usr/bin/env python3
"""The include check on a small tree of its own: files that lean on an include of an earlier
file in their unity batch fail, whether the outside header or a project header is missing, and
whether or not the fast path shares a precompiled header among them; files that include what
they use pass. Then, as a git checkout: a changed header that does not include what it uses
fails on its own, and a header that drops an include fails the source that leaned on it.
Usage: check_includes_test.py PATH_TO_check-includes
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

FILES = {
    "src/lib/util.h": "#pragma once\ninline int util() { return 1; }\n",
    "src/lib/util_user.cpp": '#include <vector>\n#include <string>\n#include "lib/util.h"\n'
                             "int a() { std::vector<int> v; return util(); }\n",
    # Uses std::vector, which only the file before it in the batch includes.
    "src/lib/no_vector.cpp": "int b() { std::vector<int> v; return int(v.size()); }\n",
    # Shares <string> with its neighbours, so a shared header may serve it: it must not hold <vector>.
    "src/lib/string_only.cpp": "#include <string>\nint b2() { std::vector<int> v; std::string s; return 0; }\n",
    "src/lib/both.cpp": "#include <vector>\n#include <string>\nint c() { std::vector<int> v; std::string s; return 0; }\n",
    # Calls the project's helper without including its header.
    "src/lib/no_header.cpp": "#include <string>\n#include <vector>\nint d() { return util(); }\n",
    "src/lib/complete.cpp": '#include <string>\n#include <vector>\n#include "lib/util.h"\n'
                            "int e() { std::string s; std::vector<int> v; return util(); }\n",
    # Both headers pass as they stand; the landing below changes them.
    "src/lib/wrap.h": "#pragma once\n#include <map>\ninline int wrap() { return 2; }\n",
    "src/lib/wrap.cpp": '#include "lib/wrap.h"\nint w() { return wrap(); }\n',
    "src/lib/map_user.cpp": '#include "lib/wrap.h"\nint m() { std::map<int, int> m; return wrap() + int(m.size()); }\n',
    "src/lib/lean.h": "#pragma once\ninline std::string lean() { return {}; }\n",
    "src/lib/lean_user.cpp": '#include <string>\n#include "lib/lean.h"\nstd::string l() { return lean(); }\n',
}
BROKEN = {"no_vector.cpp", "string_only.cpp", "no_header.cpp"}
# wrap.h drops <map>, which map_user.cpp leaned on; lean.h, touched, never included <string>.
LANDING = {
    "src/lib/wrap.h": "#pragma once\ninline int wrap() { return 3; }\n",
    "src/lib/lean.h": "#pragma once\n// touched\ninline std::string lean() { return {}; }\n",
}
BROKEN_BY_LANDING = {"map_user.cpp", "lean.h"}


def make_tree(root, script):
    os.makedirs(os.path.join(root, "scripts"))
    shutil.copy(script, os.path.join(root, "scripts", "check-includes"))
    for name, text in FILES.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as source:
            source.write(text)
    build = os.path.join(root, "build")
    os.makedirs(build)
    unity = os.path.join(build, "unity_0_cxx.cxx")
    with open(unity, "w", encoding="utf-8") as batch:
        batch.writelines(f'#include "{os.path.join(root, name)}"\n' for name in FILES if name.endswith(".cpp"))
    command = f"/usr/bin/c++ -DLIB -I{root}/src -std=c++20 -o unity.o -c {unity}"
    with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as database:
        json.dump([{"directory": build, "command": command, "file": unity}], database)
    return build


def run(root, build, compiler, sources):
    environment = dict(os.environ, EVRELLE_CHECK_COMPILER=compiler, CMAKE_BUILD_PARALLEL_LEVEL="2",
                       EVRELLE_CHECK_BASE="HEAD")
    return subprocess.run([sys.executable, os.path.join(root, "scripts", "check-includes"), build, *sources],
                          capture_output=True, text=True, env=environment)


def verdict(result, expected, label):
    reported = {name for name in (os.path.basename(path) for path in FILES) if
                f"{name} does not compile on its own" in result.stderr}
    if result.returncode == 0 or reported != expected:
        return [f"{label}: exit {result.returncode}, reported {sorted(reported)}, expected {sorted(expected)}\n"
                f"{result.stderr[-2000:]}"]
    return []


def land(root):
    """Makes the tree a checkout and changes the headers after its one commit."""
    git = ["git", "-c", "user.name=check", "-c", "user.email=check@localhost"]
    for command in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "start"]):
        subprocess.run(git + command, cwd=root, check=True, capture_output=True)
    for name, text in LANDING.items():
        with open(os.path.join(root, name), "w", encoding="utf-8") as header:
            header.write(text)


def main():
    script = os.path.abspath(sys.argv[1])
    compilers = ["gcc"] + (["clang"] if shutil.which("clang++") else [])
    failures = []
    cases = 0
    with tempfile.TemporaryDirectory() as root:
        build = make_tree(root, script)
        sources = [os.path.join(root, name) for name in FILES if name.endswith(".cpp")]
        for compiler in compilers:
            cases += 1
            failures += verdict(run(root, build, compiler, sources), BROKEN, compiler)
        if shutil.which("git"):
            land(root)
            for compiler in compilers:
                cases += 1
                failures += verdict(run(root, build, compiler, []), BROKEN_BY_LANDING, f"{compiler}, changed headers")
        else:
            print("git is absent: the check of changed headers is skipped")
    for failure in failures:
        print(failure)
    print(f"{cases - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
