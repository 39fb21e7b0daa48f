"""The stand-in for tools/release_build.sh in the release's checks (tests/release_bench.py):

    python3 release_standin.py BENCH PROJECT [--check] STAGE

writes each file of the release into STAGE, holding its name and the build's label, as the plan
in BENCH/plan.json says (release_bench.Build), and marks BENCH/built when it starts, so that a
check sees whether a run went as far as its build."""
import json
import os
import signal
import subprocess
import sys
import tempfile


def main(bench, project, *arguments):
    stage = arguments[-1]
    with open(os.path.join(bench, "plan.json")) as file:
        plan = json.load(file)
    with open(os.path.join(bench, "built"), "a"):
        pass
    if plan["drop"]:
        os.makedirs(os.path.dirname(plan["drop"]), exist_ok=True)
        with open(plan["drop"], "w") as file:
            file.write("mine\n")
    if plan["temp_file"]:
        tempfile.mkstemp()
    if plan["stall"]:
        with open(os.path.join(bench, "ready"), "w") as ready:
            ready.write("ready\n")
        with open(os.path.join(bench, "go")) as go:
            go.readline()
    tools = os.path.join(project, "tools")
    version = subprocess.run(["sh", os.path.join(tools, "project_version.sh")],
                             capture_output=True, text=True, check=True).stdout.strip()
    names = subprocess.run(["sh", os.path.join(tools, "release_names.sh"), version],
                           capture_output=True, text=True, check=True).stdout.split()
    for number, name in enumerate(names + plan["extra"], 1):
        if number == plan["fail_at"]:
            sys.exit(1)
        if number == plan["signal_at"]:
            signal.signal(plan["signal"], signal.SIG_DFL)
            os.kill(0, plan["signal"])
        with open(os.path.join(stage, name), "w") as file:
            file.write(f"{name} {plan['label']}\n" + "x" * plan["pad"])


if __name__ == "__main__":
    main(*sys.argv[1:])
