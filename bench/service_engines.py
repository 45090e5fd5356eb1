#!/usr/bin/env python3
"""Requests per second and p99 of evrelle-service on its two engines.

Runs GET /v1/account (a signed-in read) and POST /v1/problem-reports (a write) from many
keep-alive TLS clients against: one instance on SQLite, one instance on PostgreSQL, and two
instances over one PostgreSQL database (clients split over both). PostgreSQL is a private
cluster in a temporary folder (run as the "postgres" user when this runs as root), removed
afterwards. The clients run in several processes so that one Python interpreter is not what is
measured; beside the rates it reports the CPU time the service (and PostgreSQL's own processes)
spent per answered request, the figure that stays comparable on a loaded machine. Prints one
Markdown table with the aims, and with --out writes it as the service part of that file.
"""
import argparse
import asyncio
import json
import multiprocessing
import os
import pwd
import re
import shutil
import ssl
import subprocess
import tempfile
import time
import uuid

PG_BIN = "/usr/lib/postgresql/15/bin/"


def as_postgres(command):
    if os.geteuid() == 0:
        return ["runuser", "-u", "postgres", "--"] + command
    return command


class Cluster:
    def __init__(self, folder):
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
        subprocess.run(as_postgres([PG_BIN + "pg_ctl", "-D", self.data, "-l", os.path.join(folder, "log"), "-w",
                                    "-o", settings, "start"]), check=True, stdout=subprocess.DEVNULL)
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
    def __init__(self, binary, certs, folder, database=None):
        self.key = uuid.uuid4().hex
        command = [binary, "--data", folder, "--cert", os.path.join(certs, "server.pem"),
                   "--key", os.path.join(certs, "server.key"), "--api-key", self.key, "--port", "0",
                   "--verify-at-sign-up", "--report-daily-limit", "100000000"]
        if database:
            command += ["--database", database]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("listening https://"):
            raise SystemExit(f"evrelle-service did not start: {line}")
        self.port = int(line.rsplit(":", 1)[1])

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=20)


def cpu_seconds(pids):
    """User and system CPU seconds of these processes so far (those that ended count nothing)."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0.0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / ticks
        except (OSError, ValueError, IndexError):
            pass
    return total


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


async def client(port, context, route, token, until, latencies, failures):
    reader, writer = await connect(port, context)
    while time.monotonic() < until:
        if route == "read":
            method, path, body = "GET", "/v1/account", b""
        else:
            report = {"schemaVersion": 1, "area": "Writing / Editor", "trying": "Benchmarking the store",
                      "happened": "Nothing went wrong", "diagnostics": {}, "id": str(uuid.uuid4())}
            method, path, body = "POST", "/v1/problem-reports", json.dumps(report).encode()
        started = time.monotonic()
        status, _ = await request(reader, writer, method, path, body, token)
        latencies.append(time.monotonic() - started)
        if status != 200:
            failures.append(status)
    writer.close()


async def clients_of(ports, route, count, token, until, cafile):
    context = ssl.create_default_context(cafile=cafile)
    latencies, failures = [], []
    await asyncio.gather(*[client(ports[i % len(ports)], context, route, token, until, latencies, failures)
                           for i in range(count)])
    return latencies, failures


def client_process(ports, route, count, token, until, cafile, results):
    latencies, failures = asyncio.run(clients_of(ports, route, count, token, until, cafile))
    results.put((latencies, len(failures)))


def measure(instances, cluster, route, clients, processes, seconds, cafile):
    """Requests/s, p99 in ms, failures, and CPU ms per request of the service and of PostgreSQL."""
    token = asyncio.run(sign_up(instances[0], ssl.create_default_context(cafile=cafile)))
    ports = [instance.port for instance in instances]
    share = [clients // processes + (1 if i < clients % processes else 0) for i in range(processes)]
    context = multiprocessing.get_context("fork")
    results = context.Queue()
    service_pids = [instance.process.pid for instance in instances]
    database_pids = cluster.processes() if cluster else []
    service_before = cpu_seconds(service_pids)
    database_before = cpu_seconds(database_pids)
    until = time.monotonic() + seconds
    workers = [context.Process(target=client_process, args=(ports, route, n, token, until, cafile, results))
               for n in share if n > 0]
    for worker in workers:
        worker.start()
    latencies, failed = [], 0
    for _ in workers:
        part, part_failed = results.get(timeout=seconds + 120)
        latencies += part
        failed += part_failed
    # The backends of this run are still connected: the service keeps its connections.
    service_cpu = cpu_seconds(service_pids) - service_before
    database_cpu = cpu_seconds(cluster.processes() if cluster else []) - database_before
    for worker in workers:
        worker.join(timeout=30)
    latencies.sort()
    p99 = latencies[int(len(latencies) * 0.99)] if latencies else float("nan")
    answered = max(len(latencies), 1)
    return (len(latencies) / seconds, p99 * 1000, failed, service_cpu * 1000 / answered,
            database_cpu * 1000 / answered if cluster else None)


# What the service held on SQLite before it had a second engine, measured the same way (200
# keep-alive clients on an optimised build): it must keep holding.
READ_RATE_AIM = 10895
READ_P99_AIM_MS = 37.0
SERVICE_PART_START = "<!-- evrelle-service -->"
SERVICE_PART_END = "<!-- /evrelle-service -->"


def report(rows, clients, seconds, processes):
    out = [SERVICE_PART_START, "## evrelle-service on its two engines", "",
           f"{clients} keep-alive TLS clients in {processes} processes, {seconds:g} s per route; CPU is the "
           "user and system time of the service's processes (and of PostgreSQL's) per answered request.", "",
           "| setup | route | requests/s | p99 (ms) | failed | service CPU per request (ms) | PostgreSQL CPU per request (ms) |",
           "|---|---|---:|---:|---:|---:|---:|"]
    for name, label, rate, p99, failed, service_cpu, database_cpu in rows:
        database = f"{database_cpu:.3f}" if database_cpu is not None else "–"
        out.append(f"| {name} | {label} | {rate:,.0f} | {p99:.1f} | {failed} | {service_cpu:.3f} | {database} |")
    out += ["", "| aim | measured | aim | met |", "|---|---:|---:|---|"]
    for name, label, rate, p99, _, _, _ in rows:
        if name.startswith("SQLite") and label.startswith("GET"):
            out.append(f"| SQLite, GET /v1/account requests/s | {rate:,.0f} | ≥ {READ_RATE_AIM:,} "
                       f"| {'yes' if rate >= READ_RATE_AIM else '**no**'} |")
            out.append(f"| SQLite, GET /v1/account p99 | {p99:.1f} ms | ≤ {READ_P99_AIM_MS:g} ms "
                       f"| {'yes' if p99 <= READ_P99_AIM_MS else '**no**'} |")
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
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--processes", type=int, default=4, help="client processes the clients are spread over")
    parser.add_argument("--out", help="results file whose service part is replaced")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="evrelle-service-bench-")
    os.chmod(work, 0o755)
    certs = os.path.join(work, "certs")
    os.makedirs(certs)
    subprocess.run([options.cert_script, certs], check=True, stdout=subprocess.DEVNULL)
    cafile = os.path.join(certs, "ca.pem")
    cluster = Cluster(os.path.join(work, "cluster")) if os.path.exists(PG_BIN + "postgres") else None
    rows = []
    try:
        setups = [("SQLite, one instance", 1, False)]
        if cluster:
            setups += [("PostgreSQL, one instance", 1, True), ("PostgreSQL, two instances", 2, True)]
        else:
            print("PostgreSQL 15 is not installed: only SQLite is measured")
        for name, count, postgresql in setups:
            database = cluster.database() if postgresql else None
            instances = [Instance(options.service, certs, os.path.join(work, f"{name}-{i}".replace(" ", "_").replace(",", "")),
                                  database) for i in range(count)]
            try:
                for route, label in (("read", "GET /v1/account"), ("write", "POST /v1/problem-reports")):
                    figures = measure(instances, cluster if postgresql else None, route, options.clients,
                                      options.processes, options.seconds, cafile)
                    rows.append((name, label) + figures)
            finally:
                for instance in instances:
                    instance.stop()
    finally:
        if cluster:
            cluster.stop()
        shutil.rmtree(work, ignore_errors=True)
    part = report(rows, options.clients, options.seconds, options.processes)
    print("\n" + part)
    if options.out:
        write_service_part(options.out, part)
        print(f"Written to {options.out}")


if __name__ == "__main__":
    main()
