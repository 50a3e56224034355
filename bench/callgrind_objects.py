#!/usr/bin/env python3
"""Instructions of a callgrind profile grouped by who spent them.

Reads a callgrind output file written with --compress-strings=no and
--compress-pos=no and splits its instructions into three owners by ELF
object:

  library   liblprnnie.so
  platform  libmpi_emul.so and libvexonnie.so (the emulated platform)
  harness   everything else that is not a system library (the driver)

System libraries (libc, libm, libstdc++, libgcc, the dynamic linker) have
no owner of their own: what they execute is counted with the object that
called them, through the inclusive cost callgrind records on each call from
an owned function into a system function. So memcpy, malloc, exp or
operator new called from the plate library count as the plate library's;
the same functions called from the platform count as the platform's.

  callgrind_objects.py <callgrind.out> <frames> [--top N] [--json]

prints the instructions per frame of each owner and the library's top
functions (own instructions plus the system functions they call directly).
"""
import collections
import json
import os
import sys

OWNERS = ("library", "platform", "harness")


def owner_of(obj):
    base = os.path.basename(obj)
    if base.startswith("liblprnnie.so"):
        return "library"
    if base.startswith("libmpi_emul.so") or base.startswith("libvexonnie.so"):
        return "platform"
    if (base.startswith("lib") and ".so" in base) or base.startswith("ld-linux") or base.startswith("vgpreload") \
            or base in ("???", ""):
        return None
    return "harness"


def parse(path):
    """Self cost per function and inclusive cost per call edge."""
    self_cost = collections.Counter()
    edge_cost = collections.Counter()
    summary = None
    ob = fn = None
    cob = cfn = None
    pending_call = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line:
                continue
            c = line[0]
            if c.isdigit() or c in "+-*":
                parts = line.split()
                cost = int(parts[1]) if len(parts) > 1 else 0
                if pending_call:
                    edge_cost[((ob, fn), (cob if cob is not None else ob, cfn))] += cost
                    pending_call = False
                    cob = cfn = None
                else:
                    self_cost[(ob, fn)] += cost
                continue
            key, _, value = line.partition("=")
            if key == "ob":
                ob = value
            elif key == "fn":
                fn = value
            elif key == "cob":
                cob = value
            elif key == "cfn":
                cfn = value
            elif key == "calls":
                pending_call = True
            elif line.startswith("summary:"):
                summary = int(line.split()[1])
    return self_cost, edge_cost, summary


def split(path):
    self_cost, edge_cost, summary = parse(path)
    calls_from = collections.defaultdict(list)
    for (caller, callee), cost in edge_cost.items():
        calls_from[caller].append((callee, cost))

    # Share of a system function's inclusive cost that comes back into owned
    # code below it (a callback, or the start-up code calling main): that
    # part is the owned code's own and must not be counted twice.
    back_share = {}

    def share_back(g, active=frozenset()):
        if g in back_share:
            return back_share[g]
        if g in active:
            return 0.0
        incl = self_cost.get(g, 0)
        back = 0.0
        for h, cost in calls_from.get(g, ()):
            incl += cost
            if owner_of(h[0]) is not None:
                back += cost
            else:
                back += cost * share_back(h, active | {g})
        back_share[g] = back / incl if incl else 0.0
        return back_share[g]

    own = collections.Counter()
    system_of = collections.Counter()
    per_fn = collections.Counter()
    for (ob, fn), cost in self_cost.items():
        o = owner_of(ob)
        if o is not None:
            own[o] += cost
            if o == "library":
                per_fn[fn] += cost
    for ((ob, fn), callee), cost in edge_cost.items():
        caller = owner_of(ob)
        if caller is not None and owner_of(callee[0]) is None:
            c = cost * (1.0 - share_back(callee))
            system_of[caller] += c
            if caller == "library":
                per_fn[fn] += c
    counted = sum(own.values()) + sum(system_of.values())
    return {
        "summary": summary or 0,
        "own": dict(own),
        "system": dict(system_of),
        "unattributed": (summary or 0) - counted,
        "library_functions": per_fn.most_common(),
    }


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    path, frames = argv[1], int(argv[2])
    top = 12
    if "--top" in argv:
        top = int(argv[argv.index("--top") + 1])
    r = split(path)
    if "--json" in argv:
        out = {o: (r["own"].get(o, 0) + r["system"].get(o, 0)) / frames for o in OWNERS}
        out["library_own"] = r["own"].get("library", 0) / frames
        out["library_system"] = r["system"].get("library", 0) / frames
        out["unattributed"] = r["unattributed"] / frames
        out["total"] = r["summary"] / frames
        out["top"] = [(fn, c / frames) for fn, c in r["library_functions"][:top]]
        print(json.dumps(out))
        return 0
    print("instructions per frame (%d frames)" % frames)
    for o in OWNERS:
        own, sysc = r["own"].get(o, 0) / frames, r["system"].get(o, 0) / frames
        print("  %-9s %12.0f  (own code %.0f, libc/libm/libstdc++ called from it %.0f)" % (o, own + sysc, own, sysc))
    print("  %-9s %12.0f" % ("total", r["summary"] / frames))
    print("  %-9s %12.0f  (system code above the first owned caller)" % ("unowned", r["unattributed"] / frames))
    print("top library functions (own instructions plus the system functions they call), per frame")
    for fn, c in r["library_functions"][:top]:
        print("  %12.0f  %s" % (c / frames, fn))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
