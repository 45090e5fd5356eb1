#!/usr/bin/env python3
"""Requests per second and p99 of evrelle-service on its two engines.

Runs GET /v1/account (a signed-in read) and POST /v1/problem-reports (a write) from many
keep-alive TLS clients against: one instance on SQLite, one instance on PostgreSQL, and two
instances over one PostgreSQL database (clients split over both). PostgreSQL is a private
cluster in a temporary folder (run as the "postgres" user when this runs as root), removed
afterwards. Prints one Markdown table.
"""
import argparse
import asyncio
import json
import os
import pwd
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


async def measure(instances, route, clients, seconds, context):
    token = await sign_up(instances[0], context)
    latencies, failures = [], []
    until = time.monotonic() + seconds
    await asyncio.gather(*[client(instances[i % len(instances)].port, context, route, token, until, latencies, failures)
                           for i in range(clients)])
    latencies.sort()
    p99 = latencies[int(len(latencies) * 0.99)] if latencies else float("nan")
    return len(latencies) / seconds, p99 * 1000, len(failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", required=True)
    parser.add_argument("--cert-script", required=True)
    parser.add_argument("--clients", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=10)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="evrelle-service-bench-")
    os.chmod(work, 0o755)
    certs = os.path.join(work, "certs")
    os.makedirs(certs)
    subprocess.run([options.cert_script, certs], check=True, stdout=subprocess.DEVNULL)
    context = ssl.create_default_context(cafile=os.path.join(certs, "ca.pem"))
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
                    rate, p99, failed = asyncio.run(measure(instances, route, options.clients, options.seconds, context))
                    rows.append((name, label, rate, p99, failed))
            finally:
                for instance in instances:
                    instance.stop()
    finally:
        if cluster:
            cluster.stop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"\n{options.clients} keep-alive clients, {options.seconds:g} s per route\n")
    print("| setup | route | requests/s | p99 (ms) | failed |")
    print("|---|---|---:|---:|---:|")
    for name, label, rate, p99, failed in rows:
        print(f"| {name} | {label} | {rate:,.0f} | {p99:.1f} | {failed} |")


if __name__ == "__main__":
    main()
