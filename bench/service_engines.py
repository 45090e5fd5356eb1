#!/usr/bin/env python3
"""Requests per second and p99 of evrelle-service on its two engines.

Runs GET /v1/account (a signed-in read) and POST /v1/problem-reports (a write) from many
keep-alive TLS connections of wrk (a compiled client, which with two threads here drives the
service faster than it answers) against: one instance on SQLite, one instance on PostgreSQL, and
two instances over one PostgreSQL database (connections split evenly over both). Where the
machine has four cores or more, the client runs on a quarter of them and the service and
PostgreSQL on the rest (taskset), so they do not take turns on a core. Where those are six or more,
the read runs again with one and two instances on cores of their own, in turn for --rounds rounds:
a third of them for PostgreSQL and a third for each instance, as a second machine would add an
instance's own cores, so that the second instance is measured by what it adds, not by the cores
the first leaves it. PostgreSQL is a private cluster in a temporary folder (run as the "postgres"
user when this runs as root), reached over its unix socket, removed afterwards. Each run follows a
short one that lets every connection settle. Beside the rates it reports the CPU time per answered
request of the service, of its busiest thread, of PostgreSQL's processes and of wrk (the figures
that stay comparable on a loaded machine), the share of its cores each of them kept busy, and the
machine's load. Prints one Markdown table with the aims, and with --out writes it as the service
part of that file.
"""
import argparse
import asyncio
import json
import os
import pwd
import resource
import re
import shutil
import ssl
import statistics
import subprocess
import tempfile
import uuid

PG_BIN = "/usr/lib/postgresql/15/bin/"


def as_postgres(command):
    if os.geteuid() == 0:
        return ["runuser", "-u", "postgres", "--"] + command
    return command


class Cluster:
    def __init__(self, folder, cores):
        self.folder = folder
        self.sockets = os.path.join(folder, "sockets")
        os.makedirs(self.sockets)
        if os.geteuid() == 0:
            user = pwd.getpwnam("postgres")
            for path in (folder, self.sockets):
                os.chown(path, user.pw_uid, user.pw_gid)
        self.data = os.path.join(folder, "data")
        subprocess.run(as_postgres([PG_BIN + "initdb", "-D", self.data, "--auth=trust", "--username=postgres",
                                    "--encoding=UTF8", "--locale=C", "-N"]), check=True, stdout=subprocess.DEVNULL)
        self.port = 54000 + os.getpid() % 1000
        settings = f"-c listen_addresses='' -k {self.sockets} -p {self.port} -c max_connections=200"
        # Its processes inherit the cores of the one that starts them.
        subprocess.run(as_postgres(pinned([PG_BIN + "pg_ctl", "-D", self.data, "-l", os.path.join(folder, "log"), "-w",
                                           "-o", settings, "start"], cores)), check=True, stdout=subprocess.DEVNULL)
        self.made = 0

    def database(self):
        self.made += 1
        name = f"bench_{self.made}"
        subprocess.run([PG_BIN + "psql", self.uri("postgres"), "-q", "-c", f"CREATE DATABASE {name}"], check=True)
        return self.uri(name)

    def uri(self, name):
        return f"postgresql://postgres@/{name}?host={self.sockets}&port={self.port}"

    def processes(self):
        """The postmaster and its children (backends, WAL writer, checkpointer)."""
        with open(os.path.join(self.data, "postmaster.pid")) as pid_file:
            postmaster = int(pid_file.readline())
        found = [postmaster]
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as stat:
                        if int(stat.read().rsplit(")", 1)[1].split()[1]) == postmaster:
                            found.append(int(entry))
                except (OSError, ValueError, IndexError):
                    pass
        return found

    def stop(self):
        subprocess.run(as_postgres([PG_BIN + "pg_ctl", "-D", self.data, "-m", "fast", "stop"]),
                       stdout=subprocess.DEVNULL)


class Instance:
    def __init__(self, binary, certs, folder, database, cores):
        self.key = uuid.uuid4().hex
        command = [binary, "--data", folder, "--cert", os.path.join(certs, "server.pem"),
                   "--key", os.path.join(certs, "server.key"), "--api-key", self.key, "--port", "0",
                   "--verify-at-sign-up", "--report-daily-limit", "100000000"]
        if database:
            command += ["--database", database]
        self.process = subprocess.Popen(pinned(command, cores), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("listening https://"):
            raise SystemExit(f"evrelle-service did not start: {line}")
        self.port = int(line.rsplit(":", 1)[1])

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=20)


def stat_cpu_seconds(path):
    """User and system CPU seconds in a /proc stat file (0 for a process or thread that ended)."""
    try:
        with open(path) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, ValueError, IndexError):
        return 0.0


def waiting_seconds(pids):
    """The seconds the threads of these processes spent runnable but waiting for a core, so far."""
    total = 0
    for pid in pids:
        try:
            threads = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for thread in threads:
            try:
                with open(f"/proc/{pid}/task/{thread}/schedstat") as schedstat:
                    total += int(schedstat.read().split()[1])
            except (OSError, ValueError, IndexError):
                pass
    return total / 1e9


def cpu_seconds(pids):
    """User and system CPU seconds of these processes so far."""
    return sum(stat_cpu_seconds(f"/proc/{pid}/stat") for pid in pids)


def thread_cpu_seconds(pid):
    """User and system CPU seconds of each thread of this process so far."""
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return {}
    return {thread: stat_cpu_seconds(f"/proc/{pid}/task/{thread}/stat") for thread in threads}


async def request(reader, writer, method, path, body=b"", token=None):
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {len(body)}\r\n"
    if token:
        head += f"Authorization: Bearer {token}\r\n"
    if body:
        head += "Content-Type: application/json\r\n"
    writer.write(head.encode() + b"\r\n" + body)
    await writer.drain()
    status_line = await reader.readline()
    length = 0
    while True:
        line = await reader.readline()
        if line in (b"\r\n", b""):
            break
        name, _, value = line.decode().partition(":")
        if name.lower() == "content-length":
            length = int(value)
    data = await reader.readexactly(length)
    return int(status_line.split()[1]), data


async def connect(port, context):
    return await asyncio.open_connection("127.0.0.1", port, ssl=context)


async def sign_up(instance, context):
    reader, writer = await connect(instance.port, context)
    body = json.dumps({"email": f"bench-{uuid.uuid4().hex}@example.com", "password": "correct horse",
                       "returnSecureToken": True}).encode()
    status, data = await request(reader, writer, "POST", f"/v1/accounts:signUp?key={instance.key}", body)
    writer.close()
    if status != 200:
        raise SystemExit(f"sign-up answered {status}: {data[:200]}")
    return json.loads(data)["idToken"]


def core_split():
    """The cores for the service and PostgreSQL and those for the client, or (None, None) when the
    machine has too few to keep them apart."""
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 4:
        return None, None
    client = cores[-max(2, len(cores) // 4):]
    return cores[:len(cores) - len(client)], client


def pinned(command, cores):
    return (["taskset", "-c", ",".join(map(str, cores))] + command) if cores else command


def own_cores(service_cores):
    """Cores of their own for PostgreSQL and for each of two instances, as a second machine would
    give an instance: (PostgreSQL's, [the first instance's, the second's]), or None when the service's
    cores are too few to split so."""
    if not service_cores or len(service_cores) < 6:
        return None
    share = len(service_cores) // 3
    return service_cores[2 * share:], [service_cores[:share], service_cores[share:2 * share]]


def move(pids, cores):
    """Moves running processes, every thread of them, onto these cores."""
    for pid in pids:
        subprocess.run(["taskset", "-a", "-p", "-c", ",".join(map(str, cores)), str(pid)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def measure(instances, cluster, route, clients, threads, seconds, token, client_cores, instance_cores, database_cores):
    """One run of wrk: requests/s, p99 in ms, failures, the CPU ms per answered request of the service
    (all instances), of its busiest thread (per request of its own instance), of PostgreSQL and of
    wrk, the share of its cores each instance, PostgreSQL and wrk kept busy, how many of each
    instance's threads waited for a core on average, and the machine's load when the run began."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "service_load.lua")
    # Every instance gets as many of wrk's threads, and so of the connections.
    threads += -threads % len(instances)
    environment = dict(os.environ, EVRELLE_BENCH_ROUTE=route, EVRELLE_BENCH_TOKEN=token,
                       EVRELLE_BENCH_PORTS=",".join(str(instance.port) for instance in instances))
    command = pinned(["wrk", "-t", str(threads), "-c", str(max(clients, threads)), "-d", f"{seconds}s",
                      "--timeout", "10s", "-s", script, f"https://127.0.0.1:{instances[0].port}/"], client_cores)
    # Measured in a steady state: each worker has its database connection and each of wrk's
    # connections its TLS session.
    subprocess.run(command[:command.index("-d") + 1] + ["2s"] + command[command.index("-d") + 2:], env=environment,
                   capture_output=True, timeout=60)
    service_pids = [instance.process.pid for instance in instances]
    load = os.getloadavg()[0]
    instances_before = [cpu_seconds([pid]) for pid in service_pids]
    threads_before = [thread_cpu_seconds(pid) for pid in service_pids]
    database_before = cpu_seconds(cluster.processes() if cluster else [])
    waited_before = [waiting_seconds([pid]) for pid in service_pids]
    client_before = children_cpu_seconds()
    run = subprocess.run(command, env=environment, capture_output=True, text=True, timeout=seconds + 120)
    client_cpu = children_cpu_seconds() - client_before
    # The backends of this run are still connected: the service keeps its connections.
    instance_cpu = [cpu_seconds([pid]) - before for pid, before in zip(service_pids, instances_before)]
    waited = [waiting_seconds([pid]) - before for pid, before in zip(service_pids, waited_before)]
    busiest = max(spent - before.get(thread, 0.0) for pid, before in zip(service_pids, threads_before)
                  for thread, spent in thread_cpu_seconds(pid).items())
    database_cpu = cpu_seconds(cluster.processes() if cluster else []) - database_before
    lines = [line for line in run.stdout.splitlines() if line.startswith("{")]
    if run.returncode != 0 or not lines:
        raise SystemExit(f"wrk failed: {run.stderr.strip() or run.stdout.strip()}")
    figures = json.loads(lines[-1])
    answered = max(figures["requests"], 1)
    elapsed = figures["duration_us"] / 1e6
    return {"rate": figures["requests"] / elapsed, "p99": figures["p99_us"] / 1000,
            "failed": figures["socket_errors"] + figures["status_errors"],
            "service_cpu": sum(instance_cpu) * 1000 / answered, "busiest": busiest * 1000 * len(instances) / answered,
            "database_cpu": database_cpu * 1000 / answered if cluster else None, "client_cpu": client_cpu * 1000 / answered,
            "instance_busy": [spent / (elapsed * len(instance_cores)) for spent in instance_cpu],
            "database_busy": database_cpu / (elapsed * len(database_cores)) if cluster else None,
            "client_busy": client_cpu / (elapsed * (len(client_cores) if client_cores else threads)),
            "instance_waiting": [seconds_waited / elapsed for seconds_waited in waited], "load": load}


# What the service held on SQLite before it had a second engine (200 keep-alive clients on an
# optimised build): it must keep holding.
READ_RATE_AIM = 10895
READ_P99_AIM_MS = 37.0
# Two instances over one PostgreSQL database against one, on the read.
SCALE_AIM = 1.8
ON_OWN_CORES = ", on cores of their own"
SERVICE_PART_START = "<!-- evrelle-service -->"
SERVICE_PART_END = "<!-- /evrelle-service -->"


def ceiling(count, row, cores, split=None, client_cores=None):
    """The requests/s the CPU times allow: no instance answers faster than its busiest thread
    runs, nor wrk asks faster than its cores allow, and all instances with PostgreSQL no faster than
    the cores they share; with cores of their own (`split`: PostgreSQL's count and each
    instance's), each instance no faster than its own cores and PostgreSQL no faster than its."""
    database_cpu = row["database_cpu"]
    client = len(client_cores) * 1000 / row["client_cpu"] if client_cores and row["client_cpu"] else float("inf")
    if split:
        database_cores, instance_cores = split
        return min(1000 * count * min(1 / row["busiest"], instance_cores / row["service_cpu"]),
                   1000 * database_cores / database_cpu if database_cpu else float("inf"), client)
    return min(1000 * count / row["busiest"], 1000 * cores / (row["service_cpu"] + (database_cpu or 0.0)), client)


def report(rows, clients, seconds, threads, client_cores, service_cores):
    where = (f"wrk on cores {','.join(map(str, client_cores))}, the service and PostgreSQL on cores "
             f"{','.join(map(str, service_cores))}" if client_cores else "client and service sharing every core")
    cores = len(service_cores) if service_cores else os.cpu_count()
    out = [SERVICE_PART_START, "## evrelle-service on its two engines", "",
           f"{clients} keep-alive TLS connections from wrk ({threads} threads), {seconds:g} s per route, {where}. "
           "CPU is the user and system time per answered request of the service's processes together, of the "
           "service's busiest thread (per request its instance answered), of PostgreSQL's processes and of wrk; "
           "busy is the share of its cores each process kept busy (instances, then PostgreSQL, then wrk). The "
           "ceiling is the rate those CPU times allow on the cores each has, what a quiet machine would reach. "
           "\"On cores of their own\" gives PostgreSQL, and each instance, a third of the service's cores, as a "
           "second machine would give the second instance, and runs one and two instances in turn, round after "
           "round; the other setups share those cores. The load is the machine's one-minute load average when "
           "the run began; waiting is how many of each instance's threads were ready to run but waited for a "
           "core, on average: other programs' work on the same cores.", "",
           "| setup | route | requests/s | p99 (ms) | failed | service CPU per request (ms) | busiest thread (ms) | "
           "PostgreSQL CPU per request (ms) | wrk CPU per request (ms) | busy | waiting | ceiling (requests/s) | load |",
           "|---|---|---:|---:|---:|---:|---:|---:|---:|---|---|---:|---:|"]
    for name, label, count, row, split in rows:
        database = f"{row['database_cpu']:.3f}" if row["database_cpu"] is not None else "–"
        busy = ", ".join(f"{share:.0%}" for share in row["instance_busy"])
        if row["database_busy"] is not None:
            busy += f" / {row['database_busy']:.0%}"
        busy += f" / {row['client_busy']:.0%}"
        top = ceiling(count, row, cores, split, client_cores)
        waiting = ", ".join(f"{threads:.1f}" for threads in row["instance_waiting"])
        out.append(f"| {name} | {label} | {row['rate']:,.0f} | {row['p99']:.1f} | {row['failed']} | "
                   f"{row['service_cpu']:.3f} | {row['busiest']:.3f} | {database} | {row['client_cpu']:.3f} | {busy} "
                   f"| {waiting} | {top:,.0f} | {row['load']:.1f} |")
    out += ["", "| aim | measured | aim | met |", "|---|---:|---:|---|"]
    read = [(name, row) for name, label, count, row, split in rows if label.startswith("GET")]
    for name, row in read:
        if name == "SQLite, one instance":
            out.append(f"| SQLite, GET /v1/account requests/s | {row['rate']:,.0f} | ≥ {READ_RATE_AIM:,} "
                       f"| {'yes' if row['rate'] >= READ_RATE_AIM else '**no**'} |")
            out.append(f"| SQLite, GET /v1/account p99 | {row['p99']:.1f} ms | ≤ {READ_P99_AIM_MS:g} ms "
                       f"| {'yes' if row['p99'] <= READ_P99_AIM_MS else '**no**'} |")
    # Each round's two instances against the one instance measured just before them.
    pairs = [(one, two) for (one, two) in zip(rows, rows[1:])
             if one[0] == "PostgreSQL, one instance" + ON_OWN_CORES and two[0] == "PostgreSQL, two instances" + ON_OWN_CORES]
    if pairs:
        by_rate = [two[3]["rate"] / one[3]["rate"] for one, two in pairs]
        by_cpu = [ceiling(two[2], two[3], cores, two[4], client_cores) / ceiling(one[2], one[3], cores, one[4], client_cores)
                  for one, two in pairs]
        for what, ratios in (("", by_rate), (" by the ceilings of their CPU times", by_cpu)):
            middle = statistics.median(ratios)
            out.append(f"| PostgreSQL, GET /v1/account, two instances against one{ON_OWN_CORES}{what} "
                       f"(median of {', '.join(f'{ratio:.2f}×' for ratio in ratios)}) | {middle:.2f}× | ≥ {SCALE_AIM:g}× "
                       f"| {'yes' if middle >= SCALE_AIM else '**no**'} |")
    out.append(SERVICE_PART_END)
    return "\n".join(out) + "\n"


def write_service_part(path, part):
    """Puts the service part into the results file in place of an earlier one, keeping the rest."""
    text = open(path).read() if os.path.exists(path) else ""
    earlier = re.compile(re.escape(SERVICE_PART_START) + ".*?" + re.escape(SERVICE_PART_END) + "\n?", re.S)
    text = earlier.sub("", text)
    if text and not text.endswith("\n\n"):
        text = text.rstrip("\n") + "\n\n"
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w") as out:
        out.write(text + part)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--cert-script", required=True)
    parser.add_argument("--clients", type=int, default=100)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--threads", type=int, help="wrk's threads (default: one for each of the client's cores, at least 2)")
    parser.add_argument("--rounds", type=int, default=3, help="turns of one and two instances on cores of their own")
    parser.add_argument("--out", help="results file whose service part is replaced")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="evrelle-service-bench-")
    os.chmod(work, 0o755)
    certs = os.path.join(work, "certs")
    os.makedirs(certs)
    subprocess.run([options.cert_script, certs], check=True, stdout=subprocess.DEVNULL)
    cafile = os.path.join(certs, "ca.pem")
    service_cores, client_cores = core_split()
    threads = options.threads or max(2, len(client_cores or []))
    cluster = Cluster(os.path.join(work, "cluster"), service_cores) if os.path.exists(PG_BIN + "postgres") else None
    rows = []
    try:
        split = own_cores(service_cores)
        setups = [("SQLite, one instance", 1, False, False)]
        if cluster:
            setups += [("PostgreSQL, one instance", 1, True, False), ("PostgreSQL, two instances", 2, True, False)]
            # Last: PostgreSQL moves onto its own cores for them and stays there. One and two
            # instances take turns, so that each pair meets the same load.
            if split:
                setups += [("PostgreSQL, one instance" + ON_OWN_CORES, 1, True, True),
                           ("PostgreSQL, two instances" + ON_OWN_CORES, 2, True, True)] * options.rounds
        else:
            print("PostgreSQL 15 is not installed: only SQLite is measured")
        for name, count, postgresql, own in setups:
            database = cluster.database() if postgresql else None
            if own:
                move(cluster.processes(), split[0])
            instances = [Instance(options.service, certs, os.path.join(work, f"{name}-{len(rows)}-{i}".replace(" ", "_").replace(",", "")),
                                  database, split[1][i] if own else service_cores) for i in range(count)]
            try:
                token = asyncio.run(sign_up(instances[0], ssl.create_default_context(cafile=cafile)))
                # The aim is on the read; the write is measured where every core is shared.
                routes = (("read", "GET /v1/account"),) if own else (
                    ("read", "GET /v1/account"), ("write", "POST /v1/problem-reports"))
                for route, label in routes:
                    figures = measure(instances, cluster if postgresql else None, route, options.clients, threads,
                                      options.seconds, token, client_cores, split[1][0] if own else (service_cores or []),
                                      split[0] if own else (service_cores or []))
                    rows.append((name, label, count, figures, (len(split[0]), len(split[1][0])) if own else None))
                    print(f"{name}, {label}: {figures['rate']:,.0f}/s", flush=True)
            finally:
                for instance in instances:
                    instance.stop()
    finally:
        if cluster:
            cluster.stop()
        shutil.rmtree(work, ignore_errors=True)
    part = report(rows, options.clients, options.seconds, threads, client_cores, service_cores)
    print("\n" + part)
    if options.out:
        write_service_part(options.out, part)
        print(f"Written to {options.out}")


if __name__ == "__main__":
    main()
