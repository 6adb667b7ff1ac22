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
    write("profile_fuzz", "value_lines_bom",
          seed("* S0.17:",
               "\xef\xbb\xbf* V1: DB10.DBD0 REAL Temperature; unit=C\r\n"
               "* Values of tank 2\r\n"
               "IP-Addr....: 10.0.0.5\r\n"
               "* V2: MB0 STRING[254] " + "n" * 240 + "\r\n"
               "* V3: AI1 WORD Pressure\n"))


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
        "values": "A.Prf Val=1-8,12 Scn=2",
        "all_values": "Profiler.Prf Val=*",
        "health_values": "A.Prf Health,Val=1-3,5 Scn=2",
        "health_values_near_miss": "A.Prf helth,Val:*",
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
        return Numbers().range(0, 4, flavour).u8(0).u8(trace_kind).u8(0)

    run("prtg_idx", ["p.prf", "Id=x00.x11,Idx=1", "#module-identification"],
        S7_PROFILE)
    run("statistic_profiler_scan", ["Profiler.Prf", "Id=x0F.x12,Scn=3"],
        PROFILER_PROFILE, head(flavour=1))
    run("context_logo", ["p.prf", "Id=x00.x11,Idx=1"], LOGO_PROFILE,
        head(flavour=2))
    run("plugin_idx", ["p.prf", "Id=x00.x11,Idx=1", "#module"], S7_PROFILE,
        head(flavour=3))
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
    # A values run over the ordinary memory: every area 64 patterned bytes.
    values = (S7_PROFILE +
              "* V1: DB10.DBD0 REAL Temperature; decimals=1; warning=1..5\r\n"
              "* V2: DB1.DBX0.1 BOOL Pump\r\n"
              "* V3: DB10.DBB2 STRING[40] Recipe\r\n"
              "* V4: T1 TIMER Rinse\r\n"
              "* V5: C2 COUNTER Batches\r\n"
              "* V6: DB10.DBB8 DT Last batch\r\n"
              "* V7: IW2 INT Level; scale=0.5; offset=1\r\n")
    run("plugin_values", ["Profiler.Prf", "Val=*"], values, head(flavour=3))
    run("prtg_values_refused", ["p.prf", "Val=1-2,7"],
        values + "* V8: DB99.DBW0 INT Missing\r\n", head())
    # The health set alone, and then the values, on one connection.
    run("prtg_health", ["p.prf", "Health"], S7_PROFILE, head())
    run("context_health_values", ["Profiler.Prf", "Health,Val=1-3"], values,
        head(flavour=2))
    run("profile_missing", ["missing.prf", "Id=x00.x11,Idx=1"], "", head())
    run("parameters_invalid", ["p.prf", "Id=x00.x11,Idx=1"],
        "IP-Addr....: 10.0.0.5\r\nSPS-Slot...: 2\r\n")
    run("rack_not_a_number", ["p.prf", "Id=x00.x11,Idx=1"],
        S7_PROFILE.replace("SPS-Rack...: 0", "SPS-Rack...: 0 "))
    run("trace_file_fails", ["Profiler.Prf", "Id=x00.x11,Idx=1"],
        PROFILER_PROFILE, head(trace_kind=170))
    run("scan_negative", ["p.prf", "Id=x00.x11,Scn=-1", "(Par 2)"],
        S7_PROFILE)
    # "--help" alone is answered with the usage text, not a document.
    run("help_prtg", ["--help"], "")
    run("version_plugin", ["--version"], "", head(flavour=3))
    # A health run: the whole set, each record read once.
    run("prtg_health", ["p.prf", "Health"], S7_PROFILE)
    # The openmetrics flavour: a read, a values run, an escaping error.
    run("metrics_idx", ["p.prf", "Id=x00.x11,Idx=1"], S7_PROFILE,
        head(flavour=4))
    run("metrics_values", ["Profiler.Prf", "Val=*"], values, head(flavour=4))
    run("metrics_rack_not_a_number", ["p.prf", "Health"],
        S7_PROFILE.replace("SPS-Rack...: 0", "SPS-Rack...: x"), head(flavour=4))
    # A discovery: every way in tried, the first answering.
    run("discover_prtg", ["--discover", "127.0.0.1", "--all-slots"], "")
    # The status key with a read of the operating mode.
    run("status_mode", ["p.prf", "Id=x04.x24,Idx=0"],
        S7_PROFILE + "SPS-Status.: on\r\n", head(flavour=3))


# ---- wire_fuzz: the answers of a controller, as the raw peer of the
# end-to-end tests (tests/e2e/raw_peer.cc) sends them.

NEXT_ANSWER = b"|S7|"
LATER_PIECE = b"|S7+"


def word(value):
    return value.to_bytes(2, "big")


def data_packet(payload, last=True):
    """A TPKT packet with `payload` behind an ISO data header."""
    return (b"\x03\x00" + word(len(payload) + 7) + b"\x02\xf0" +
            (b"\x80" if last else b"\x00") + payload)


def iso_fragments(packet, sizes):
    """`packet` as ISO fragments of the payload sizes given and a last one."""
    rest = packet[7:]
    fragments = []
    for size in sizes:
        fragments.append(data_packet(rest[:size], last=False))
        rest = rest[size:]
    return fragments + [data_packet(rest)]


def connection_confirm():
    """The confirmation of the client's connection request (TSAPs 01.00
    and 03.02, PDU size 1024)."""
    cotp = (b"\xd0\x00\x01\x00\x01\x00" + b"\xc0\x01\x0a" +
            b"\xc1\x02\x01\x00" + b"\xc2\x02\x03\x02")
    return b"\x03\x00" + word(len(cotp) + 5) + bytes([len(cotp)]) + cotp


# The client numbers its requests from 0 (the PDU negotiation 0, the clock
# 1, ...), and an answer carries the reference of its request: the answers
# below carry the one the client will have sent, which it writes in host
# order (low byte first here).
def reference_bytes(reference):
    return reference.to_bytes(2, "little")


def negotiation_answer(pdu_length, parameter_length=8, tail=b"",
                       reference=0):
    payload = (b"\x32\x03\x00\x00" + reference_bytes(reference) + word(parameter_length) +
               word(0) + word(0) + b"\xf0\x00\x00\x01\x00\x01" +
               word(pdu_length) + tail)
    return data_packet(payload)


def user_data_answer(group, subfunction, more, data, reference, sequence=1,
                     error=0):
    parameters = (b"\x00\x01\x12\x08\x12" + bytes([0x80 | group,
                  subfunction, sequence, 0, 1 if more else 0]) + word(error))
    payload = (b"\x32\x07\x00\x00" + reference_bytes(reference) + word(len(parameters)) +
               word(len(data)) + parameters + data)
    return data_packet(payload)


def clock_answer(return_code=0xFF, length=10, reference=1):
    clock = b"\x00\x19\x24\x05\x17\x10\x20\x30\x00\x06"
    return user_data_answer(7, 1, False,
                            bytes([return_code, 9]) + word(length) + clock,
                            reference)


def szl_first(szl_id, index, records, more=False, return_code=0xFF,
              reference=2):
    data = (bytes([return_code, 9]) + word(len(records) + 4) + word(szl_id) +
            word(index) + records)
    return user_data_answer(4, 1, more, data, reference)


def szl_next(records, more=False, reference=3):
    return user_data_answer(4, 1, more, b"\xff\x09" + word(len(records)) +
                            records, reference)


def szl_error(return_code, error=0, reference=2):
    return user_data_answer(4, 1, False, bytes([return_code, 0, 0, 0]),
                            reference, error=error)


def szl_parts(szl_id, index, record_length, records, pdu, reference=2):
    """The answers of a list sent in full parts at PDU `pdu`, the first
    for the request numbered `reference`."""
    body = bytes((i * 7) % 251 for i in range(record_length * records))
    listed = word(record_length) + word(records) + body
    first_room, next_room = pdu - 30, pdu - 26
    parts = [listed[:first_room]]
    rest = listed[first_room:]
    while rest:
        parts.append(rest[:next_room])
        rest = rest[next_room:]
    answers = [szl_first(szl_id, index, parts[0], more=len(parts) > 1,
                         reference=reference)]
    for i, part in enumerate(parts[1:], start=1):
        answers.append(szl_next(part, more=i < len(parts) - 1,
                                reference=reference + i))
    return answers


def read_item(data, transport=0x04, return_code=0xFF, length=None):
    """One item of a read answer: return code, transport size, length (in
    bits for transport sizes other than bit 0x03, real 0x07 and octet string
    0x09, unless given) and data."""
    if length is None:
        length = len(data) if transport in (0x03, 0x07, 0x09) else len(data) * 8
    return (bytes([return_code, transport]) + word(length), data)


def read_answer(items, count=None, error=0, reference=3):
    """The answer to a multi-variable read: the items with a fill byte after
    data of odd length but the last; `count` items announced."""
    data = b""
    for i, (head, body) in enumerate(items):
        data += head + body
        if len(body) % 2 and i < len(items) - 1:
            data += b"\x00"
    parameters = b"\x04" + bytes([len(items) if count is None else count])
    payload = (b"\x32\x03\x00\x00" + reference_bytes(reference) + word(len(parameters)) +
               word(len(data)) + word(error) + parameters + data)
    return data_packet(payload)


# The items of wire_fuzz's multi-variable read (kMultiItems), as velkaro-sim
# holds them: REAL, BOOL, STRING[20], IW64, QB0, MW10, T5, C3, 3 bytes of V
# memory, LREAL.
MULTI_ITEMS = [
    read_item(b"\x41\xa4\x00\x00"),
    read_item(b"\x01", transport=0x03),
    read_item(b"\x14\x08Batch 42" + bytes(12)),
    read_item(b"\x36\x00"),
    read_item(b"\x0f"),
    read_item(b"\x12\x34"),
    read_item(b"\x21\x23", transport=0x09),
    read_item(b"\x00\x42", transport=0x09),
    read_item(b"\x02\x00\x03"),
    read_item(b"\x40\x09\x21\xfb\x54\x44\x2d\x18", transport=0x07),
]


def setup(connection=1, connect=0, end=0, second_read=False, limit=None,
          clock_start=0, rack=0, slot=2, szl_id=0x0011, index=1):
    """The 8 set-up bytes of a wire_fuzz input."""
    flags = (connection | connect << 2 | end << 4 |
             (0x40 if second_read else 0) | (0x80 if limit is not None else 0))
    return (bytes([flags, 0 if limit is None else limit // 40, clock_start,
                   rack << 5 | slot]) + word(szl_id) + word(index))


def wire_seeds():
    def seed(name, head, answers):
        write("wire_fuzz", name, head + NEXT_ANSWER.join(answers))

    records = (b"\x00\x1c\x00\x02" + b"\x00\x01" +
               b"6ES7 315-2EH14-0AB0 \x00\xc0\x00\x04\x00\x01" +
               b"\x00\x06" + b"6ES7 315-2EH14-0AB0 \x00\xc0\x56\x02\x00\x00")
    cc = connection_confirm()
    seed("s7_pdu480", setup(), [cc, negotiation_answer(480), clock_answer(),
                                szl_first(0x0011, 1, records)])
    seed("logo_pdu240", setup(connection=0, szl_id=0x0111),
         [cc, negotiation_answer(240),
          szl_first(0x0111, 1, records, reference=1)])
    seed("op_two_reads", setup(connection=2, second_read=True),
         [cc, negotiation_answer(480), clock_answer(),
          szl_first(0x0011, 1, records), szl_error(0x0A, reference=3)])
    seed("s7basic_parts_pdu240",
         setup(connection=3, szl_id=0x0131, index=0),
         [cc, negotiation_answer(240), clock_answer()] +
         szl_parts(0x0131, 0, 40, 24, 240))
    seed("parts_pdu480_too_large", setup(szl_id=0x00A0, index=0),
         [cc, negotiation_answer(480), clock_answer()] +
         szl_parts(0x00A0, 0, 20, 250, 480))
    seed("parts_pdu240_too_large", setup(szl_id=0x00A0, index=0),
         [cc, negotiation_answer(240), clock_answer()] +
         szl_parts(0x00A0, 0, 20, 250, 240))
    seed("szl_item_not_available", setup(second_read=True),
         [cc, negotiation_answer(480), clock_answer(0x0A, 0),
          szl_error(0x0A, error=0xD401), szl_error(0x05, reference=3)])
    seed("szl_in_fragments", setup(),
         [cc, negotiation_answer(480), clock_answer(),
          b"".join(iso_fragments(szl_first(0x0011, 1, records), [10, 20]))])
    # The SZL answer trickles in: its second half 1 s after the first.
    answer = szl_first(0x0011, 1, records)
    seed("szl_trickles_in", setup(),
         [cc, negotiation_answer(480), clock_answer(),
          answer[:20] + LATER_PIECE + bytes([50]) + answer[20:]])
    # A peer that answers every request with the same part that says more
    # follow (with each request's reference): the read ends at the
    # library's bound on parts.
    seed("same_part_for_ever", setup(end=3),
         [cc, negotiation_answer(240), clock_answer(),
          szl_first(0x0011, 1, records, more=True), szl_next(records, True)])
    seed("negotiation_long", setup(),
         [cc, negotiation_answer(480, 10, b"\x00\x00"), clock_answer(),
          szl_first(0x0011, 1, records)])
    seed("peer_closes_after_confirm", setup(end=1), [cc])
    seed("silent_with_limit", setup(limit=2000),
         [cc, negotiation_answer(480), clock_answer()])
    seed("connect_in_progress", setup(connect=1),
         [cc, negotiation_answer(480), clock_answer(),
          szl_first(0x0011, 1, records)])
    seed("connect_refused_then_retry", setup(connect=2, clock_start=40),
         [cc, negotiation_answer(480), clock_answer(),
          szl_first(0x0011, 1, records)])
    # After the SZL read, the multi-variable read of kMultiItems.
    before = [cc, negotiation_answer(480), clock_answer(),
              szl_first(0x0011, 1, records)]

    def with_item(index, item):
        return MULTI_ITEMS[:index] + [item] + MULTI_ITEMS[index + 1:]

    seed("multi_read", setup(), before + [read_answer(MULTI_ITEMS)])
    seed("multi_read_item_not_available", setup(),
         before + [read_answer(with_item(2, read_item(b"", 0x00, 0x0A, 0)))])
    seed("multi_read_item_code_0", setup(),
         before + [read_answer(with_item(3, read_item(b"", 0x00, 0x00, 0)))])
    seed("multi_read_item_longer", setup(),
         before + [read_answer(with_item(0, read_item(bytes(64))))])
    seed("multi_read_item_shorter", setup(),
         before + [read_answer(with_item(9, read_item(b"\x40\x09", 0x07)))])
    seed("multi_read_runs_past", setup(),
         before + [read_answer(with_item(9, read_item(
             b"\x40", length=0x2000)))])
    seed("multi_read_fewer_items", setup(),
         before + [read_answer(MULTI_ITEMS[:9])])
    seed("multi_read_more_announced", setup(),
         before + [read_answer(MULTI_ITEMS, count=11)])
    seed("multi_read_function_error", setup(),
         before + [read_answer([], error=0x8104)])
    # Items that do not lay out as asked: a bit's length in bytes where its
    # transport size counts bits, a byte one unit short, a transport size
    # of unknown unit, a refusal that kept its data, and a refusal as
    # Snap7's own server sends it (transport size 0, length 4, no data).
    seed("multi_read_bit_length_in_bytes", setup(),
         before + [read_answer(with_item(1, read_item(b"\x01", length=1)))])
    seed("multi_read_byte_one_unit_short", setup(),
         before + [read_answer(with_item(4, read_item(b"\x0f", length=0)))])
    seed("multi_read_transport_size_1d", setup(),
         before + [read_answer(with_item(1, read_item(b"\x01", 0x1D)))])
    seed("multi_read_error_with_data", setup(),
         before + [read_answer(with_item(
             2, read_item(b"\x14\x08Batch 42" + bytes(12), return_code=0x0A)))])
    seed("multi_read_error_item_of_snap7_server", setup(),
         before + [read_answer(with_item(2, read_item(b"", 0x00, 0x0A, 4)))])
    # Answers that carry another request's reference: the clock answer
    # twice (its copy comes before the SZL answer), the read's answer
    # twice with a second read, and an answer that never carries the right
    # one.
    clock = clock_answer()
    seed("reference_clock_answer_twice", setup(),
         [cc, negotiation_answer(480), clock + clock,
          szl_first(0x0011, 1, records), read_answer(MULTI_ITEMS)])
    seed("reference_szl_part_twice", setup(szl_id=0x0131, index=0),
         [cc, negotiation_answer(240), clock_answer()] +
         [part + part for part in szl_parts(0x0131, 0, 40, 24, 240)])
    seed("reference_never_right", setup(),
         [cc, negotiation_answer(480), clock_answer(reference=7)])
    # Found by a long run: the peer closes just as the time limit comes, and
    # the wait for the connection confirm paused a millisecond past it.
    write("wire_fuzz", "time_limit_peer_closes_at_the_end",
          bytes.fromhex("d504ffff3b3102e07c53372b08"))


def szl_status_seeds():
    ids = [0x0424, 0x0019, 0x0074, 0x0119, 0x0174, 0x0132, 0x0232, 0x00A0,
           0x01A0, 0x0011, 0x0222, 0x0131, 0x0113, 0x0094, 0x0294, 0x0694,
           0x001C]

    def seed(name, szl_id, index, answer, clock=None):
        numbers = Numbers().range(0, len(ids) - 1, ids.index(szl_id))
        numbers.u8(1 if index == 4 else 0)
        if index != 4:
            numbers.range(0, 65535, index)
        numbers.u8(0 if clock is None else 1)
        if clock is not None:
            low, high = -700000.0, 3000000.0
            numbers.range(0, 2**64 - 1,
                          int((clock - low) / (high - low) * (2**64 - 1)))
        write("szl_status_fuzz", name, answer + numbers.tail())

    def header(length, count):
        return length.to_bytes(2, "little") + count.to_bytes(2, "little")

    mode = bytes([0x51, 0x44, 0xFF, 0x08]) + bytes(16)
    seed("mode_run", 0x0424, 0, header(20, 1) + mode)
    seed("mode_stop_short", 0x0424, 0, header(4, 1) + mode[:4])
    leds = bytes([0, 1, 0, 0, 0, 4, 1, 0, 0, 5, 0, 0, 0, 6, 0, 0,
                  0, 0x0B, 0, 1, 0, 0x0C, 0, 2, 9, 0x15, 1, 0])
    seed("leds", 0x0019, 0, header(4, 7) + leds)
    seed("one_led", 0x0174, 1, header(4, 1) + leds[:4])
    protection = bytes([0, 4, 0, 1, 0, 0, 0, 1, 0, 2]) + bytes(30)
    seed("protection", 0x0132, 4, header(40, 1) + protection)
    entry = bytes([0x43, 0x02]) + bytes([0xFF] * 10) + bytes(
        [0x26, 0x12, 0x16, 0x09, 0x15, 0x42, 0x12, 0x34])
    seed("diagnostics_with_clock", 0x01A0, 2, header(20, 2) + entry * 2,
         clock=46372.4)
    seed("diagnostics_without_clock", 0x00A0, 0, header(20, 1) + entry)
    error = bytes([0x39, 0xC4]) + entry[2:]
    seed("diagnostics_error_and_run", 0x01A0, 10, header(20, 2) + error + entry,
         clock=46372.4)
    # OB1 of the recorded CPU 315-2 PN/DP (frame 196) and OB80 (frame 200).
    ob1 = bytes([0x11, 0x03, 0x01, 0x01, 0xC8, 0x58, 0, 0, 0, 0, 0, 3,
                 0x16, 0x02, 0x08, 0x23, 0x17, 0x58, 0x21, 0x12,
                 0, 0x10, 0, 8, 0, 0, 0, 0])
    seed("scan_cycle", 0x0222, 1, header(28, 1) + ob1)
    ob80 = bytes([0x35, 0x01, 0x1A, 0x50, 0xC8, 0x58, 0, 0, 0, 0, 0, 0x96]) + \
        bytes(16)
    seed("cycle_watchdog", 0x0222, 0x50, header(28, 1) + ob80)
    capability = bytes([0, 1, 0, 240, 0, 16]) + bytes(34)
    seed("connections_max", 0x0131, 1, header(40, 1) + capability)
    status = bytes([0, 1, 0, 1, 0, 1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 1]) + \
        bytes(24)
    seed("connections_in_use", 0x0132, 1, header(40, 1) + status)
    memory = bytes([0, 1, 0, 1, 0, 0, 0x10, 0, 0, 0, 0, 0,
                    0, 0, 8, 0, 0, 0, 6, 0, 0, 0, 0, 0,
                    0, 0, 8, 0, 0, 0, 7, 0, 0, 0, 0, 0])
    seed("work_memory", 0x0113, 1, header(36, 1) + memory)
    stations = bytes([0, 1, 0x07, 0x02]) + bytes(254)
    seed("stations_configured", 0x0094, 1, header(258, 1) + stations)
    seed("stations_present", 0x0294, 1, header(258, 1) + stations)
    seed("stations_with_problems", 0x0694, 100,
         header(258, 1) + bytes([0, 100]) + stations[2:])
    module = bytes([0, 7]) + b" " * 20 + bytes([0, 0xC0, 0x56, 3, 2, 7])
    seed("module_identification", 0x0011, 0, header(28, 1) + module)
    component = bytes([0, 7]) + b"CPU 315-2 PN/DP" + bytes(17)
    seed("component_identification", 0x001C, 0, header(34, 1) + component)
    # Headers that do not fit their bytes, answers cut short, and LED
    # records of one name.
    seed("diagnostics_records_of_65535", 0x00A0, 0,
         header(0xFFFF, 10) + entry * 10)
    seed("diagnostics_beyond_the_count", 0x01A0, 10, header(20, 9) + entry * 10)
    seed("diagnostics_cut_short", 0x00A0, 0, header(20, 10) + entry * 9 +
         entry[:10], clock=46372.4)
    seed("component_identification_cut_short", 0x001C, 0,
         header(34, 10) + component * 6 + component[:2])
    seed("leds_of_ff", 0x0074, 0, header(4, 7) + bytes([0xFF] * 28))


def value_line_seeds():
    # The first byte picks the names: 0 no LOGO!, 1 a LOGO! 8, 2 a 0BA7.
    def seed(name, logo, lines):
        write("value_line_fuzz", name, bytes([int(logo)]) +
              "\n".join(lines).encode("latin-1"))

    seed("s7_sample", False, [
        "* V1: DB10.DBD0 REAL Tank temperature; unit=C; decimals=1; "
        "warning=..80; error=..90",
        "* V2: DB10.DBD4 DINT Parts made",
        "* V3: DB10.DBX8.0 BOOL Pump running",
        "* V4: DB10.DBB10 STRING[20] Recipe",
        "* V5: IW64 INT Tank level; unit=%; scale=0.0036169; decimals=1; "
        "warning=10..; error=5..",
        "* V6: T5 TIMER Rinse time",
        "* V7: Z3 COUNTER Batches",
        "* V8: MB2 DATE_AND_TIME Last start",
        "* Values of tank 2",
    ])
    seed("logo_names", True, [
        "* V1: AI1 WORD Pressure raw; scale=0.5; offset=-10",
        "* V2: Q20 BOOL Pump",
        "* V3: AM64 INT Setpoint",
        "* V4: V100.7 BOOL Alarm",
        "* V5: VD200 REAL Flow",
        "* V6: m64 bool Flag",
    ])
    seed("logo_network", 1, [
        "* V1: NI1 BOOL Remote start",
        "* V2: NAI64 INT Remote level",
        "* V3: NQ128 BOOL Remote lamp",
        "* V4: NAQ33 WORD Past the block",
    ])
    seed("logo_0ba7", 2, [
        "* V1: I24 BOOL Door",
        "* V2: M27 BOOL Flag",
        "* V3: M28 BOOL Past the block",
        "* V4: AQ2 WORD Valve",
        "* V5: NI1 BOOL Not a 0BA7 name",
        "* V6: am16 int Counter",
    ])
    seed("mistakes", False, [
        "* V0: MW0 INT Zero",
        "* V05: MW0 INT Leading zero",
        "* V5: DB0.DBW0 INT No block",
        "* V6: DB10.DBX0.3 REAL Misfit",
        "* V7: I5 BOOL LOGO! name",
        "* V8: MW0 INT Twice; unit=a; unit=b",
        "* V8: MW2 INT Number twice",
        "* V9: DB1.DBB0 STRING[4] Text; scale=2",
        "* V10: MW4 INT Limits; warning=90..80",
    ])


# ---- metrics_document_fuzz: strings and numbers as FuzzedDataProvider
# takes them: a string from the front ends at a backslash not followed by
# another; the numbers come from the end.

def metrics_document_seeds():
    def strings(*texts):
        return b"".join(t.replace(b"\\", b"\\\\") + b"\\x" for t in texts)

    # Profile and request words, then texts for each operation; the operation
    # numbers and the end at the input's end.
    write("metrics_document_fuzz", "every_operation",
          strings(b"Plc1.Prf", b"Health", b"Tank", b"50.0", b"%", b"Mode",
                  b"ms", b"STOP", b"Pump", b"1", b"Error 1006", b"(SPS) text",
                  b"CPU 315", b"work memory") +
          bytes([4, 3, 2, 1, 0, 0, 0, 5]))
    write("metrics_document_fuzz", "odd_bytes",
          strings(b"\xc3\xbc\"q\"", b"a\nb\rc", b"\xff\xfe", b"12,5", b"\x00") +
          bytes([0, 0, 0]))


if __name__ == "__main__":
    shutil.rmtree(CORPUS, ignore_errors=True)
    profile_seeds()
    szl_request_seeds()
    str_to_int_seeds()
    hex_text_seeds()
    hex_dump_seeds()
    run_seeds()
    wire_seeds()
    szl_status_seeds()
    value_line_seeds()
    metrics_document_seeds()
