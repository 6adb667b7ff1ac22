#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/.

Targets that use FuzzedDataProvider take their numbers from the end of the
input, most significant byte first; Numbers() below builds such a tail from
the values in the order the target consumes them. Run from anywhere:
    python3 fuzz/make_seeds.py
"""
import pathlib
import shutil

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

INT_MIN, INT_MAX = -(2**31), 2**31 - 1


class Numbers:
    """The tail of an input that yields the given values, in order."""

    def __init__(self):
        self.consumed = bytearray()  # in the order the provider reads them

    def range(self, low, high, value):
        assert low <= value <= high
        span, offset, count = high - low, value - low, 0
        while span >> (8 * count):
            count += 1
        self.consumed += offset.to_bytes(count, "big") if count else b""
        return self

    def u8(self, value):
        return self.range(0, 255, value)

    def int(self, value):
        return self.range(INT_MIN, INT_MAX, value)

    def tail(self):
        return bytes(reversed(self.consumed))


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode("latin-1"))


S7_PROFILE = (
    "# S7-300 CPU\r\n"
    "IP-Addr....: 10.0.0.5\r\n"
    "SPS-Rack...: 0\r\n"
    "SPS-Slot...: 2\r\n"
    "SPS-Type...: S7 - 300\r\n"
    "SPS-ConTyp.: PG\r\n"
    "Description: Line 4 press\r\n"
    "* S0.17: Module identification\r\n"
    "* S15.18: CPU characteristics\r\n"
)
LOGO_PROFILE = (
    "IP-Addr....: 10.0.0.9\n"
    "SPS-Rack...: 0\n"
    "SPS-Slot...: 0\n"
    "SPS-Type...: LOGO!\n"
    "SPS-Local..: 01.00\n"
    "SPS-Remote.: 02.00\n"
    "SPS-ConTyp.: OP\n"
    "Description: Pump house\n"
)
PROFILER_PROFILE = (
    "IP-Addr....: 10.0.0.5\r\n"
    "SPS-Rack...: $0\r\n"
    "SPS-Slot...: x2\r\n"
    "SPS-Type...: S7-1500\r\n"
    "SPS-ConTyp.: S7 Basic\r\n"
    "SPS-Profile: S7-1500.Prf\r\n"
    "Description: Profiler copy\r\n"
    "* S1.49: Communication\r\n"
)


def profile_seeds():
    def seed(key, profile):
        return bytes([len(key)]) + key.encode() + profile.encode("latin-1")

    write("profile_fuzz", "s7_crlf", seed("* S0.17:", S7_PROFILE))
    write("profile_fuzz", "logo_lf", seed("* S15.18:", LOGO_PROFILE))
    write("profile_fuzz", "profiler", seed("* S1.49:", PROFILER_PROFILE))
    write("profile_fuzz", "ctrl_z_and_lone_cr",
          seed("* S0.28:",
               "IP-Addr....: 10.0.0.1\rX\r\n"
               "SPS-Rack...: 1\n"
               "SPS-Rack...: 0   \n"
               "* S0.28:no blank after the colon\n"
               "* S0.28\n"
               "SPS-Slot...: 2\x1a"
               "SPS-Slot...: 9\n"))
    write("profile_fuzz", "no_key_last_line_open",
          seed("", "Description: " + "d" * 120 + "\nSPS-ConTyp.: x"))


def szl_request_seeds():
    lines = {
        "idx": "S7-300.Prf Id=x00.x11,Idx=1 #module-identification",
        "scan": "Profiler.Prf Id=x0F.x12,Scn=3",
        "scan_hex_desc": "A.Prf Id=x01.x31,Scn=x10\\|CPU 315\\|Module identification",
        "dollar": "A.Prf Id=$00.$1C,Idx=$0001 (Par x)",
        "id_without_dot": "A.Prf Id=17",
        "idx_then_scn": "A.Prf Id=x00.x11,Idx=1,Scn=2",
        "prefixed_zero_fails": "A.Prf Id=0x01.0",
        "one_word": "A.Prf",
        "lower_case_tags": "A.Prf id=x00.x11,idx=1\\|Press\\|",
        "limits": "A.Prf Id=255.255,Idx=-2147483648",
        "scn_in_third_word": "A.Prf Id=x00.x11 Scn=5",
    }
    for name, line in lines.items():
        write("szl_request_fuzz", name, line)


def str_to_int_seeds():
    texts = ["0", "-2147483648", "2147483647", "2147483648", "$0200",
             "x7FFFFFFF", "0XFFFFFFFF", "  -17", "+0x10", "x", "1 ",
             "00000000000012", "$000000001", "-$1", "1.5", "", "+-1"]
    for i, text in enumerate(texts):
        write("str_to_int_fuzz", f"text_{i:02d}", text)


def hex_text_seeds():
    for i, text in enumerate(["0200", "$0201", "$1", "abcd", "FFFF", "0000",
                              "$$$$$", "G1Z0", "02.00", "$0102x"]):
        write("hex_text_fuzz", f"text_{i:02d}", text)


def hex_dump_seeds():
    header = bytes([0x1C, 0x00, 0x05, 0x00]) + b"6ES7 315-2EH14-0AB0 \x00\x01"
    # Direct dumps: bytes, then the count, then the choice (last byte, odd).
    for name, data, count in [("direct_17", header[:17], 17),
                              ("direct_32", header + bytes(range(6)), 32),
                              ("direct_negative", b"abc", -5)]:
        write("hex_dump_fuzz", name,
              data + Numbers().u8(1).int(count).tail())

    def after_read(name, kind, delivered, bytes_, *, scan=False, result=0,
                   stretch=False, error_text=""):
        numbers = Numbers().u8(0)
        if result:
            numbers.u8(0).int(result)  # ConsumeBool false, then the code
        else:
            numbers.u8(1)
        numbers.range(0, 3, kind)
        if kind == 1:
            numbers.range(4080, 4112, delivered)
        elif kind == 2:
            numbers.range(0, 70000, delivered)
        elif kind == 3:
            numbers.range(0, INT_MAX, delivered)
        numbers.u8(int(scan)).u8(0).u8(1).u8(int(stretch))
        front = error_text.encode() + b"\\|" + bytes_
        write("hex_dump_fuzz", name, front + numbers.tail())

    after_read("read_exact", 0, None, header)
    after_read("read_4097", 1, 4097, header, stretch=True)
    after_read("read_huge_scan", 3, 2**31 - 1, header, scan=True, stretch=True)
    after_read("read_fails", 0, None, b"", result=5,
               error_text="CPU : Item not available")


def run_seeds():
    pad = bytes(300)  # the ordinary answer for every number not given

    def run(name, arguments, profile, numbers=None):
        text = "\t".join(arguments) + "\n" + profile
        tail = numbers.tail() if numbers else b""
        write("run_fuzz", name, text.encode("latin-1") + pad + tail)

    def head(flavour=0, trace_kind=0):
        # flavour, document limit, trace kind, trace limit
        return Numbers().range(0, 2, flavour).u8(0).u8(trace_kind).u8(0)

    run("prtg_idx", ["p.prf", "Id=x00.x11,Idx=1", "#module-identification"],
        S7_PROFILE)
    run("statistic_profiler_scan", ["Profiler.Prf", "Id=x0F.x12,Scn=3"],
        PROFILER_PROFILE, head(flavour=1))
    run("context_logo", ["p.prf", "Id=x00.x11,Idx=1"], LOGO_PROFILE,
        head(flavour=2))
    # ConnectTo answers 5 twice and GetConnected reports no connection.
    run("connect_fails", ["p.prf", "Id=x00.x11,Idx=1"], S7_PROFILE,
        head().range(1, 3, 1).u8(132).range(1, 3, 1).u8(0)
        .range(1, 3, 1).u8(0).range(1, 3, 1).u8(130))
    # The clock read fails inside the library.
    run("clock_throws", ["Profiler.Prf", "Id=x00.x11,Idx=1"],
        PROFILER_PROFILE,
        head().range(1, 3, 1).u8(0).range(1, 3, 1).u8(0).range(1, 3, 1).u8(0)
        .range(1, 3, 1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(240))
    # A read that reports 5000 bytes delivered, with 4200 bytes behind it.
    run("delivered_above_buffer", ["Profiler.Prf", "Id=x00.x11,Idx=1"],
        PROFILER_PROFILE,
        head().range(1, 3, 1).u8(0).range(1, 3, 1).u8(0).range(1, 3, 1).u8(0)
        .range(1, 3, 1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0)
        .range(1, 4, 1).u8(0).u8(150).range(0, 8192, 5000)
        .u8(200).range(0, 5000, 4200).u8(7).u8(3))
    run("profile_missing", ["missing.prf", "Id=x00.x11,Idx=1"], "", head())
    run("parameters_invalid", ["p.prf", "Id=x00.x11,Idx=1"],
        "IP-Addr....: 10.0.0.5\r\nSPS-Slot...: 2\r\n")
    run("rack_not_a_number", ["p.prf", "Id=x00.x11,Idx=1"],
        S7_PROFILE.replace("SPS-Rack...: 0", "SPS-Rack...: 0 "))
    run("trace_file_fails", ["Profiler.Prf", "Id=x00.x11,Idx=1"],
        PROFILER_PROFILE, head(trace_kind=170))
    run("scan_negative", ["p.prf", "Id=x00.x11,Scn=-1", "(Par 2)"],
        S7_PROFILE)


if __name__ == "__main__":
    shutil.rmtree(CORPUS, ignore_errors=True)
    profile_seeds()
    szl_request_seeds()
    str_to_int_seeds()
    hex_text_seeds()
    hex_dump_seeds()
    run_seeds()
