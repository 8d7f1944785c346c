#!/usr/bin/python3
"""Proves from the machine code of a shared object that every trace point
costs one byte test and no call while the trace switch is off.

The disassembly of each function (with its [clone .cold] parts) is read into
a control-flow graph. Paths start at the function's entry and at every
instruction that no ordinary edge reaches (exception landing pads). At a
conditional branch on a test of the switch byte only the switch-off edge is
followed. No call or jump to a trace or output function may be reachable.

Usage: check_trace_guards.py FILE [--expect NAME ...] [--expect-faults NAME ...]
Each --expect NAME must be (part of) a function that contains a guarded trace
call, so that the check cannot pass by finding no trace point at all. With
--expect-faults the check passes when exactly the functions named like the
NAMEs have unguarded trace calls (the check's own test, on a sample)."""
import re
import subprocess
import sys

SWITCH = "cocoa::traceEnabled"
TRACE_PREFIXES = ("cocoa::TraceMessage(", "cocoa::TraceWrite(", "cocoa::platform::DebugOutput(")
OUTPUT_PLT = ("vsnprintf@plt", "fputs@plt", "fwrite@plt", "puts@plt", "printf@plt")
NO_FLAGS = re.compile(r"^(mov|lea|push|pop|nop|xchg|endbr64|cs|data16)")
NOPS = re.compile(r"^(nop|xchg\s+%ax,%ax|data16|cs nop|int3|ud2)")
FUNC = re.compile(r"^([0-9a-f]+) <(.*)>:$")
INSN = re.compile(r"^\s+([0-9a-f]+):\s+(.*)$")
TARGET = re.compile(r"^([0-9a-f]+) <([^>]*)>")
COMMENT_SYM = re.compile(r"#\s*[0-9a-f]+ <([^>+]*)(\+0x[0-9a-f]+)?>")
REGS = ["ax", "bx", "cx", "dx", "si", "di", "bp", "sp"] + [str(i) for i in range(8, 16)]


def family(reg):
    """The 64-bit register that an AT&T register name belongs to."""
    r = reg.lstrip("%")
    m = re.match(r"^r(\d+)[dwb]?$", r)
    if m:
        return "r" + m.group(1)
    for base in ["ax", "bx", "cx", "dx"]:
        if r in ("r" + base, "e" + base, base, base[0] + "l", base[0] + "h"):
            return "r" + base
    for base in ["si", "di", "bp", "sp"]:
        if r in ("r" + base, "e" + base, base, base + "l"):
            return "r" + base
    return r


def disassemble(path):
    out = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn", "-w", path],
                         check=True, capture_output=True, text=True).stdout
    functions = {}  # name -> list of (address, text)
    current = None
    for line in out.splitlines():
        m = FUNC.match(line)
        if m:
            current = functions.setdefault(m.group(2), [])
            continue
        m = INSN.match(line)
        if m and current is not None:
            current.append((int(m.group(1), 16), m.group(2).strip()))
    return functions


def is_trace_target(name):
    base = re.sub(r"\+0x[0-9a-f]+$", "", name)
    return base.startswith(TRACE_PREFIXES) or base in OUTPUT_PLT


class Insn:
    def __init__(self, address, text):
        self.address = address
        self.text = text
        parts = text.split("#")[0].split(None, 1)
        self.mnemonic = parts[0] if parts else ""
        self.operands = parts[1].strip() if len(parts) > 1 else ""
        if self.mnemonic in ("notrack", "bnd", "rep", "repz", "lock") and self.operands:
            sub = self.operands.split(None, 1)
            self.mnemonic = sub[0]
            self.operands = sub[1] if len(sub) > 1 else ""
        m = COMMENT_SYM.search(text)
        self.comment_symbol = m.group(1) if m else None
        m = TARGET.match(self.operands)
        self.target = int(m.group(1), 16) if m else None
        self.target_name = m.group(2) if m else None

    def destination(self):
        ops = self.operands.split("#")[0].strip()
        last = ops.rsplit(",", 1)[-1].strip()
        return family(last) if last.startswith("%") else None


def successors(insn, following, region, state):
    """Edges of one instruction, each with the switch-state that holds on it:
    'on', 'off' or None when the edge does not depend on the switch."""
    m = insn.mnemonic
    if m in ("ret", "retq", "ud2", "hlt"):
        return []
    if m == "jmp":
        if insn.target is not None and insn.target in region:
            return [(insn.target, None)]
        return []  # a tail call or an indirect jump (checked by the caller)
    if m.startswith("j"):
        edges = []
        guarded = state.get("flags")
        on_taken = {"je": False, "jz": False, "jne": True, "jnz": True}.get(m)
        taken = insn.target if insn.target in region else None
        for addr, taken_edge in ((taken, True), (following, False)):
            if addr is None:
                continue
            cond = None
            if guarded and on_taken is not None:
                cond = "on" if taken_edge == on_taken else "off"
            edges.append((addr, cond))
        return edges
    return [(following, None)] if following is not None else []


def step_state(insn, state):
    """Tracks registers that hold the switch's address or value, and whether
    the flags come from a test of the switch."""
    addr_regs, value_regs = set(state["addr"]), set(state["value"])
    flags = state["flags"]
    m, ops = insn.mnemonic, insn.operands.split("#")[0].strip()
    names_switch = insn.comment_symbol == SWITCH
    mem_regs = re.findall(r"\((%\w+)", ops)
    reads_switch = names_switch or any(family(r) in addr_regs for r in mem_regs[:1])
    dest = insn.destination()
    new_flags = flags if NO_FLAGS.match(m) else False
    if m.startswith(("cmpb", "testb")) and reads_switch and "$0x0," in ops + ",":
        new_flags = True
    elif m.startswith(("cmpb", "testb")) and reads_switch:
        new_flags = True
    elif m.startswith("test"):
        regs = [family(r) for r in re.findall(r"%\w+", ops)]
        if len(regs) == 2 and regs[0] == regs[1] and regs[0] in value_regs:
            new_flags = True
    if dest:
        addr_regs.discard(dest)
        value_regs.discard(dest)
        if m.startswith("lea") and names_switch:
            addr_regs.add(dest)
        elif m.startswith(("movzb", "movb", "mov")) and reads_switch and "(" in ops:
            value_regs.add(dest)
    if m.startswith("call"):
        for r in ("rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11"):
            addr_regs.discard(r)
            value_regs.discard(r)
        new_flags = False
    return {"addr": frozenset(addr_regs), "value": frozenset(value_regs), "flags": new_flags}


def trace_calls(insn):
    if insn.mnemonic.startswith(("call", "jmp", "j")) and insn.target_name:
        return is_trace_target(insn.target_name)
    return False


def analyse(name, insns):
    """Returns (number of trace call sites, list of problems)."""
    region = {i.address: k for k, i in enumerate(insns)}
    sites = [i for i in insns if trace_calls(i)]
    if not sites:
        return 0, []
    following = [insns[k + 1].address if k + 1 < len(insns) else None for k in range(len(insns))]
    empty = {"addr": frozenset(), "value": frozenset(), "flags": False}

    def walk(starts, honour_guards):
        seen = set()
        work = [(a, empty) for a in starts]
        reached = set()
        while work:
            addr, state = work.pop()
            key = (addr, state["addr"], state["value"], state["flags"])
            if key in seen or addr not in region:
                continue
            seen.add(key)
            reached.add(addr)
            insn = insns[region[addr]]
            after = step_state(insn, state)
            for succ, cond in successors(insn, following[region[addr]], region, state):
                if honour_guards and cond == "on":
                    continue
                work.append((succ, after))
        return reached

    everything = walk([insns[0].address], False)
    starts = [insns[0].address]
    k = 0
    while k < len(insns):  # the first real instruction of each unreached run
        if insns[k].address in everything:
            k += 1
            continue
        j = k
        while j < len(insns) and insns[j].address not in everything:
            if not NOPS.match(insns[j].text) and insns[j].address not in starts:
                starts.append(insns[j].address)
                break
            j += 1
        while k < len(insns) and insns[k].address not in everything:
            k += 1
    off = walk(starts, True)
    problems = []
    for i in sites:
        if i.address in off:
            problems.append(f"{name}: {i.text} at {i.address:#x} is reached with the switch off")
        elif i.mnemonic.startswith("j") and i.mnemonic != "jmp":
            pass  # a conditional tail call: its own guard edge was checked below
    for i in insns:
        if i.address in off and i.mnemonic.startswith("j") and i.mnemonic != "jmp" \
                and i.target_name and is_trace_target(i.target_name):
            # The taken edge of a conditional jump to a trace function is a call
            # in itself; it must be the switch-on edge of a guard.
            problems.append(f"{name}: conditional trace jump at {i.address:#x} not guarded")
        if i.address in off and re.match(r"^(jmp|call)\s+\*%", i.mnemonic + " " + i.operands):
            problems.append(f"{name}: indirect branch at {i.address:#x}; cannot prove guard")
    return len(sites), problems


def regions(functions):
    """Each function together with its [clone .cold] parts, in address order."""
    merged = {}
    for name, insns in functions.items():
        base = re.sub(r" \[clone \.cold(\.\d+)?\]$", "", name)
        merged.setdefault(base, []).append((name != base, insns))
    out = {}
    for base, parts in merged.items():
        parts.sort(key=lambda p: p[0])  # the main part first: its entry is the entry
        insns = [Insn(a, t) for _, part in parts for a, t in part]
        if insns:
            out[base] = insns
    return out


def main(argv):
    path = argv[1]
    lists = {"--expect": [], "--expect-faults": []}
    current = None
    for arg in argv[2:]:
        if arg in lists:
            current = lists[arg]
        elif current is not None:
            current.append(arg)
    expected, faults = lists["--expect"], lists["--expect-faults"]
    functions = regions(disassemble(path))
    total = 0
    problems = []
    found = {}
    faulty = set()
    for name, insns in sorted(functions.items()):
        if name.startswith(TRACE_PREFIXES) or name.endswith("@plt"):
            continue  # the trace functions themselves do not test the switch
        n, p = analyse(name, insns)
        if n:
            found[name] = n
            total += n
        if p:
            faulty.add(name)
        problems += p
    if lists["--expect-faults"] and "--expect-faults" in argv:
        for p in problems:
            print("found:", p)
        missed = [f for f in faults if not any(f in name for name in faulty)]
        extra = [name for name in faulty if not any(f in name for f in faults)]
        for f in missed:
            print(f"FAIL: the unguarded trace call in {f!r} was not found")
        for name in extra:
            print(f"FAIL: {name} reported, but its trace call is guarded")
        return 1 if missed or extra else 0
    for name, n in sorted(found.items()):
        print(f"{n:3d} trace call(s) guarded in {name}")
    for e in expected:
        if not any(e in name for name in found):
            problems.append(f"no trace call found in a function named like {e!r}")
    for p in problems:
        print("FAIL:", p)
    print(f"{total} trace call sites in {len(found)} functions, {len(problems)} problem(s)")
    return 1 if problems or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
