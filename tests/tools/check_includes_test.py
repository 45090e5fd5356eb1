#!/usr/bin/env python3
"""The include check on a small tree of its own: files that lean on an include of an earlier
file in their unity batch fail, whether the outside header or a project header is missing, and
whether or not the fast path shares a precompiled header among them; files that include what
they use pass.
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
}
BROKEN = {"no_vector.cpp", "string_only.cpp", "no_header.cpp"}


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


def run(root, build, compiler):
    sources = [os.path.join(root, name) for name in FILES if name.endswith(".cpp")]
    environment = dict(os.environ, EVRELLE_CHECK_COMPILER=compiler, CMAKE_BUILD_PARALLEL_LEVEL="2")
    return subprocess.run([sys.executable, os.path.join(root, "scripts", "check-includes"), build, *sources],
                          capture_output=True, text=True, env=environment)


def main():
    script = os.path.abspath(sys.argv[1])
    compilers = ["gcc"] + (["clang"] if shutil.which("clang++") else [])
    failures = []
    with tempfile.TemporaryDirectory() as root:
        build = make_tree(root, script)
        for compiler in compilers:
            result = run(root, build, compiler)
            reported = {name for name in (os.path.basename(path) for path in FILES) if
                        f"{name} does not compile on its own" in result.stderr}
            if result.returncode == 0 or reported != BROKEN:
                failures.append(f"{compiler}: exit {result.returncode}, reported {sorted(reported)}, "
                                f"expected {sorted(BROKEN)}\n{result.stderr[-2000:]}")
    for failure in failures:
        print(failure)
    print(f"{len(compilers) - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
