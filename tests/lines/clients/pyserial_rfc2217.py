"""python3-serial's RFC 2217 client against hakobu-organiser's rfc2217-listen:.

Usage: pyserial_rfc2217.py PORT STREAM-FILE [RATE BITS PARITY STOP]

Opens rfc2217://127.0.0.1:PORT at 9600 bit/s 8N1 (pyserial waits for the
server to acknowledge every setting and fails otherwise), prints the modem
lines the server notified, sets 4800 bit/s 7M2, then the frame given
(9600 8 N 1 by default), and writes the stream file's bytes. Each step
prints one line.
"""
import sys
import time

import serial


def main():
    port, stream = sys.argv[1], sys.argv[2]
    rate, bits, parity, stop = (sys.argv[3:7] + ["9600", "8", "N", "1"][len(sys.argv[3:7]):])
    s = serial.serial_for_url("rfc2217://127.0.0.1:%s" % port, baudrate=9600, timeout=1)
    print("opened at 9600 bit/s 8N1", flush=True)
    print("cts=%d dsr=%d cd=%d ri=%d" % (s.cts, s.dsr, s.cd, s.ri), flush=True)
    s.dtr = True
    s.rts = True
    s.apply_settings({"baudrate": 4800, "bytesize": 7, "parity": serial.PARITY_MARK, "stopbits": 2})
    s.apply_settings({"baudrate": int(rate), "bytesize": int(bits), "parity": parity, "stopbits": int(stop)})
    print("settings acknowledged", flush=True)
    with open(stream, "rb") as f:
        s.write(f.read())
    s.flush()
    # What the organiser takes at its line's pace is on its way; the close
    # must not come before the last bytes have left.
    time.sleep(0.5)
    s.close()
    print("closed", flush=True)


main()
