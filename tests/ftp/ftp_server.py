#!/usr/bin/python3
"""A small FTP server on 127.0.0.1 for the FTP tests.

Prints the port it listens on as the first line of standard output, then
serves until it is stopped (SIGTERM). Every command a client sends is
appended to the command log (the password shown as "PASS ***").

Modes:
  plain       an ordinary FTP server
  tls         explicit FTPS (AUTH TLS), TLS required on control and data
  stall-greeting  accepts connections and never says anything
  stall-data  answers STOR with 150 and never reads the data
  fail-retr   answers every RETR with 451
  slow-retr   starts every RETR one second late, serving other clients meanwhile
"""

import argparse
import signal
import socket
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", default="plain")
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="deploy")
    p.add_argument("--password", default="secret")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--log", required=True)
    p.add_argument("--masquerade", help="address announced in PASV replies")
    p.add_argument("--no-epsv", action="store_true", help="refuse EPSV, so clients fall back to PASV")
    a = p.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    if a.mode == "stall-greeting":
        srv = socket.socket()
        srv.bind(("127.0.0.1", 0))
        srv.listen(16)
        print(srv.getsockname()[1], flush=True)
        held = []
        while True:
            conn, _ = srv.accept()
            held.append(conn)

    log = open(a.log, "a", buffering=1)

    base = TLS_FTPHandler if a.mode == "tls" else FTPHandler
    held = []

    class TlsData(TLS_DTPHandler):
        # Clients may begin the data connection's handshake before they send
        # the transfer command; the stock handler drops such a connection.
        def readable(self):
            if self._ssl_accepting:
                return True
            return super().readable()

    class StalledData:
        # Holds the data connection open and never reads from it.
        connected = False

        def __init__(self, sock, cmd_channel):
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            held.append(sock)

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            log.write("PASS ***\n" if cmd == "PASS" else line + "\n")
            if a.no_epsv and cmd == "EPSV":
                self.respond("500 Command not understood.")
                return
            return super().pre_process_command(line, cmd, arg)

        def ftp_STOR(self, file, mode="w"):
            if a.mode == "stall-data":
                self.respond("150 Go ahead.")
                return
            return super().ftp_STOR(file, mode)

        def ftp_RETR(self, file):
            if a.mode == "fail-retr":
                self.respond("451 Requested action aborted: local error in processing.")
                return
            if a.mode == "slow-retr":
                self.ioloop.call_later(1.0, super(Handler, self).ftp_RETR, file)
                return
            return super().ftp_RETR(file)

    if a.mode == "stall-data":
        Handler.dtp_handler = StalledData
    if a.mode == "tls":
        Handler.dtp_handler = TlsData
        Handler.certfile = a.cert
        Handler.keyfile = a.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True

    auth = DummyAuthorizer()
    auth.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    Handler.authorizer = auth
    Handler.banner = "Test server ready."
    # Refused logins are answered after a short pause, as real servers do.
    Handler.auth_failed_timeout = 0.5
    if a.masquerade:
        Handler.masquerade_address = a.masquerade

    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.address[1], flush=True)
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    main()
