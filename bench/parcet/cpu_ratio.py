"""CPU time of commands side by side, for the parcet and talmer benches.

Each command runs in its own process (a pipeline through `sh -c`); its CPU
time (user and system, its children included) comes from wait4, its peak
memory from GNU time. The
commands of one case run interleaved, round after round, so that the load of
a shared machine falls on all of them alike; the median of the rounds is
what counts.
"""

import os
import platform
import shutil
import statistics
import subprocess


def run(command, prepare=None, env=None):
    """(cpu seconds, peak KB) of one run of `command`; `prepare` runs before, untimed.

    A command given as a string is a shell command (a pipeline needs the
    shell, whose start counts); one given as a list runs as it is, with the
    variables `env` added to the environment.
    """
    if not os.path.exists('/usr/bin/time'):
        raise SystemExit('GNU time (/usr/bin/time, package time) is missing')
    if prepare:
        subprocess.run(prepare, shell=True, check=True)
    # The peak comes from GNU time: a process started from this one begins
    # with this one's memory, which would count in its peak, while time's
    # own child begins with time's few pages.
    peak_file = os.path.join(os.getcwd(), '.peak')
    argv = ['sh', '-c', command] if isinstance(command, str) else list(command)
    pid = os.posix_spawn('/usr/bin/time', ['time', '-f', '%M', '-o', peak_file] + argv, dict(os.environ, **(env or {})),
                          file_actions=[(os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f'failed: {command}')
    with open(peak_file) as peak:
        kb = int(peak.read().split()[-1])
    os.remove(peak_file)
    return usage.ru_utime + usage.ru_stime, kb


def compare(commands, rounds, env=None):
    """commands: name -> (command, prepare). Returns name -> (median cpu, peak KB)."""
    times = {name: [] for name in commands}
    peaks = {name: 0 for name in commands}
    for _ in range(rounds):
        for name, (command, prepare) in commands.items():
            cpu, peak = run(command, prepare, env)
            times[name].append(cpu)
            peaks[name] = max(peaks[name], peak)
    return {name: (statistics.median(times[name]), peaks[name]) for name in commands}


def machine():
    """The machine the figures come from: its processor and core count."""
    model = platform.processor() or platform.machine()
    try:
        with open('/proc/cpuinfo') as info:
            for line in info:
                if line.startswith('model name'):
                    model = line.split(':', 1)[1].strip()
                    break
    except OSError:
        pass
    return f'{model}, {os.cpu_count()} cores, Linux {platform.release()}'


def make_part(size, path, seed):
    """PostScript-like text of about `size` bytes: lines of 3 to 14 words, "%" among them."""
    import random
    generator = random.Random(seed)
    words = ['moveto', 'lineto', 'stroke', '/x', 'def', '100', '2.5', '(text)', 'gsave', 'grestore', '%%',
             '0 0 1 setrgbcolor', '{', '}']
    lines, n = [], 0
    while n < size:
        line = ' '.join(generator.choice(words) for _ in range(generator.randint(3, 14)))
        lines.append(line)
        n += len(line) + 1
    with open(path, 'w') as out:
        out.write('\n'.join(lines) + '\n')


def ratio(a, b):
    return a / b if b > 0 else float('inf')
