#!/usr/bin/env python3
"""After a ctest run: names each test that did not run and why, and, when
tests were skipped because no private mount namespace could be made, says
so in one paragraph with what to do. Exits 3 in that case, else 0.

  test_report.py CTEST_OUTPUT LAST_TEST_LOG
  test_report.py --demo-paragraph     (the paragraph, for scripts/demo)
"""
import os
import re
import sys


def outputs(log):
    """{test name: its output} from ctest's LastTest.log."""
    found = {}
    heads = list(re.finditer(r"^\d+/\d+ Test: (.*)$", log, re.M))
    for i, head in enumerate(heads):
        block = log[head.end():heads[i + 1].start() if i + 1 < len(heads) else len(log)]
        out = re.search(r"^Output:\n-+\n(.*?)<end of output>", block, re.M | re.S)
        if out:
            found[head.group(1)] = out.group(1)
    return found


def reasons(output):
    """The reasons a test's output gives for what it skipped, each once."""
    seen = []
    lines = output.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"^skipped: (.*)", line) or re.search(r"\.\.\. skipped '(.*)'$", line)
        if not m and re.search(r": Skipped$", line) and i + 1 < len(lines):
            m = re.match(r"(.*)", lines[i + 1])
        if m and m.group(1).strip() and m.group(1) not in seen:
            seen.append(m.group(1).strip())
    return seen


def advice():
    """What lets a normal user make user namespaces on this system."""
    if os.path.exists("/proc/sys/kernel/apparmor_restrict_unprivileged_userns"):
        return "sysctl -w kernel.apparmor_restrict_unprivileged_userns=0"
    if os.path.exists("/proc/sys/kernel/unprivileged_userns_clone"):
        return "sysctl -w kernel.unprivileged_userns_clone=1"
    return "sysctl -w user.max_user_namespaces=15000"


def namespace_paragraph(tests):
    """tests: the names of the tests that did not run, or None for the demo."""
    if tests is None:
        what, they, them, partial = "The demo did not run", "It runs", "run it", ""
    else:
        what, they, them = "These tests did not run: " + ", ".join(tests), "They run", "run them"
        partial = " To accept a partial run, set DROVEL_PARTIAL_RUN=1."
    return ("%s. %s the real program with the platform's fixed paths (/usr/dist, the configured tar, the installation tool) "
            "in a private view of /usr, and this system does not let this user make the private mount "
            "namespace that needs. To %s, run the command as root (su -c or sudo), or let normal users "
            "make user namespaces, as root: %s.%s" % (what, they, them, advice(), partial))


def main(ctest_output, last_log):
    with open(ctest_output, errors="replace") as f:
        skipped = re.findall(r"^\s*\d+ - (\S+) \(Skipped\)$", f.read(), re.M)
    log = ""
    if os.path.exists(last_log):
        with open(last_log, errors="replace") as f:
            log = f.read()
    out = outputs(log)
    no_namespace = []
    for name in skipped:
        why = reasons(out.get(name, "")) or ["(no reason given)"]
        for w in why:
            print("  skipped: %s: %s" % (name, w))
        if any("private mount namespace" in w for w in why):
            no_namespace.append(name)
    # Cases skipped inside tests that ran (unittest's "... skipped 'reason'").
    for name, output in out.items():
        if name in skipped:
            continue
        cases = re.findall(r"^(\S+) \(.*?\) (?:\(.*?\) )?\.\.\. skipped '(.*)'$", output, re.M)
        # gtest binaries run whole: the reason follows "Skipped", the name "[  SKIPPED ]".
        gtest = re.findall(r": Skipped\n(.*)\n(?:.*\n)*?\[  SKIPPED \] (\S+) \(", output)
        cases += [(case, why) for why, case in gtest]
        for case, why in sorted(set(cases)):
            print("  skipped in %s: %s: %s" % (name, case, why))
    if no_namespace:
        print()
        print(namespace_paragraph(no_namespace))
        return 3
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--demo-paragraph":
        print(namespace_paragraph(None))
        sys.exit(0)
    sys.exit(main(sys.argv[1], sys.argv[2]))
