#!/usr/bin/env python3
"""Stand-in update server: serves files below --root over plain HTTP/1.1 on 127.0.0.1.

Every request is logged: its raw bytes go to <root>/<case>/_requests/<seq>.req, where <case>
is the first segment of the request path, and a line to <root>/requests.log. The port (bound
as port 0) is written to --port-file and printed.

A request path is looked up first in <root>/<case>/_routes (lines "<raw-path> <file>", file
relative to the case folder), else percent-decoded and mapped below the root. A file may have
a sidecar "<file>.fault" (JSON) that scripts the response:
  {"status": 404, "reason": "Not Found"}     other status (the file is the body)
  {"status_line": "HTTP/1.1 404 Not 200"}    literal status line
  {"truncate": N}                            announce the whole length, send N bytes, close
  {"extra": N}                               send N bytes more than announced
  {"length": N}                              announce N
  {"no_length": true}                        no Content-Length (body until close)
  {"chunked": N}                             chunked body in chunks of N bytes
  {"split": [N, ...], "split_ms": M}         header written in pieces of these sizes, M ms apart
  {"big_header": N}                          an extra header line of N bytes
  {"stall_after": N}                         send N body bytes, then nothing until the peer goes
  {"trickle": [N, M]}                        N body bytes every M ms
  {"close": true}                            close without a response
"""
import argparse
import json
import os
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()
SEQ = [0]


def log_request(root, raw):
    line = raw.split(b'\r\n', 1)[0]
    parts = line.split(b' ')
    target = parts[1].decode('latin-1') if len(parts) > 1 else ''
    case = target.lstrip('/').split('/', 1)[0] or '_'
    case = ''.join(c for c in case if c.isalnum() or c in '-_.') or '_'
    with LOCK:
        SEQ[0] += 1
        seq = SEQ[0]
        folder = os.path.join(root, case, '_requests')
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, '%06d.req' % seq), 'wb') as f:
            f.write(raw)
        with open(os.path.join(root, 'requests.log'), 'ab') as f:
            f.write(repr(raw).encode() + b'\n')
    return target, case


def resolve(root, target, case):
    path = target.split('?', 1)[0]
    routes = os.path.join(root, case, '_routes')
    if os.path.exists(routes):
        with open(routes, encoding='utf-8') as f:
            for line in f:
                bits = line.rstrip('\n').split(' ', 1)
                if len(bits) == 2 and bits[0] == path:
                    return os.path.join(root, case, bits[1])
    decoded = urllib.parse.unquote(path)
    full = os.path.realpath(os.path.join(root, decoded.lstrip('/')))
    if not full.startswith(os.path.realpath(root) + os.sep):
        return None
    return full


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        sock.settimeout(30)
        raw = b''
        try:
            while b'\r\n\r\n' not in raw and len(raw) < 65536:
                piece = sock.recv(4096)
                if not piece:
                    break
                raw += piece
        except OSError:
            return
        if not raw:
            return
        target, case = log_request(self.server.root, raw)
        path = resolve(self.server.root, target, case)
        fault = {}
        if path and os.path.exists(path + '.fault'):
            with open(path + '.fault', encoding='utf-8') as f:
                fault = json.load(f)
        try:
            self.respond(sock, path, fault)
        except OSError:
            pass

    def respond(self, sock, path, fault):
        if fault.get('close'):
            return
        if not path or not os.path.isfile(path):
            body = b'<html>404 Not Found</html>'
            sock.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % len(body)
                         + body)
            return
        size = os.path.getsize(path)
        status = fault.get('status', 200)
        status_line = fault.get('status_line') or 'HTTP/1.1 %d %s' % (status, fault.get('reason', 'OK'))
        headers = [status_line, 'Server: update-standin', 'Connection: close']
        if fault.get('big_header'):
            headers.append('X-Padding: ' + 'p' * int(fault['big_header']))
        if fault.get('chunked'):
            headers.append('Transfer-Encoding: chunked')
        elif not fault.get('no_length'):
            headers.append('Content-Length: %d' % fault.get('length', size))
        head = ('\r\n'.join(headers) + '\r\n\r\n').encode('latin-1')
        if fault.get('split'):
            pos = 0
            for n in fault['split']:
                sock.sendall(head[pos:pos + n])
                pos += n
                time.sleep(fault.get('split_ms', 100) / 1000.0)
            sock.sendall(head[pos:])
        else:
            sock.sendall(head)
        with open(path, 'rb') as f:
            if fault.get('chunked'):
                n = int(fault['chunked'])
                while True:
                    data = f.read(n)
                    if not data:
                        break
                    sock.sendall(b'%x\r\n' % len(data) + data + b'\r\n')
                sock.sendall(b'0\r\n\r\n')
            elif 'truncate' in fault:
                sock.sendall(f.read(int(fault['truncate'])))
            elif 'stall_after' in fault:
                sock.sendall(f.read(int(fault['stall_after'])))
                self.wait_for_peer(sock, 60)
            elif 'trickle' in fault:
                n, ms = fault['trickle']
                while True:
                    data = f.read(int(n))
                    if not data:
                        break
                    sock.sendall(data)
                    time.sleep(ms / 1000.0)
            else:
                sock.sendfile(f)
                if fault.get('extra'):
                    sock.sendall(b'x' * int(fault['extra']))
        try:
            sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    @staticmethod
    def wait_for_peer(sock, seconds):
        sock.settimeout(seconds)
        try:
            while sock.recv(4096):
                pass
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Connections wait to be accepted while a loaded machine keeps this process from running.
    request_queue_size = 128


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', required=True)
    parser.add_argument('--port-file')
    args = parser.parse_args()
    server = Server(('127.0.0.1', 0), Handler)
    server.root = os.path.realpath(args.root)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + '.tmp'
        with open(tmp, 'w') as f:
            f.write(str(port))
        os.replace(tmp, args.port_file)
    print(port, flush=True)
    server.serve_forever()


if __name__ == '__main__':
    sys.exit(main())
