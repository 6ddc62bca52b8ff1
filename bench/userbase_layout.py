"""The user record's fields as the benchmark scripts read them: name,
offset, size and kind, in the order they are stored (the same table as the
program's record/fields.cpp). Kinds: text, unsigned, signed, date, time,
flags, bytes."""

RECORD_SIZE = 1331

FIELDS = [
    ("record_no", 0x000, 4, "signed"), ("name", 0x004, 36, "text"), ("alias", 0x028, 36, "text"),
    ("password", 0x04C, 17, "text"), ("reserved_05d", 0x05D, 3, "bytes"), ("level", 0x060, 2, "unsigned"),
    ("country", 0x062, 26, "text"), ("state", 0x07C, 26, "text"), ("city", 0x096, 26, "text"),
    ("company", 0x0B0, 51, "text"), ("address1", 0x0E3, 51, "text"), ("address2", 0x116, 51, "text"),
    ("address3", 0x149, 51, "text"), ("comment", 0x17C, 81, "text"), ("forward_to", 0x1CD, 36, "text"),
    ("birth_date", 0x1F1, 3, "date"), ("voice_phone", 0x1F4, 16, "text"), ("data_phone", 0x204, 16, "text"),
    ("fax_phone", 0x214, 16, "text"), ("sex", 0x224, 1, "unsigned"), ("date_format", 0x225, 1, "unsigned"),
    ("default_protocol", 0x226, 1, "text"), ("language", 0x227, 9, "text"), ("reserved_230", 0x230, 2, "bytes"),
    ("screen_length", 0x232, 2, "unsigned"), ("time_used_today", 0x234, 4, "signed"),
    ("times_called", 0x238, 4, "unsigned"), ("num_downloads", 0x23C, 4, "unsigned"),
    ("kb_downloaded", 0x240, 4, "unsigned"), ("num_uploads", 0x244, 4, "unsigned"),
    ("kb_uploaded", 0x248, 4, "unsigned"), ("msgs_posted", 0x24C, 4, "unsigned"), ("last_date", 0x250, 3, "date"),
    ("last_time", 0x253, 3, "time"), ("last_pwd_change", 0x256, 3, "date"),
    ("last_new_files_check", 0x259, 3, "date"), ("access_flags", 0x25C, 4, "flags"),
    ("user_flags", 0x260, 4, "flags"), ("log_level", 0x264, 2, "unsigned"), ("reserved_266", 0x266, 250, "bytes"),
    ("total_time_used", 0x360, 4, "unsigned"), ("exp_date", 0x364, 3, "date"), ("exp_level", 0x367, 2, "unsigned"),
    ("exp_flags_on", 0x369, 4, "flags"), ("exp_flags_off", 0x36D, 4, "flags"), ("first_date", 0x371, 3, "date"),
    ("kb_today", 0x374, 4, "unsigned"), ("netmail_credit", 0x378, 4, "unsigned"),
    ("pending_credit", 0x37C, 4, "unsigned"), ("last_file_area", 0x380, 2, "unsigned"),
    ("last_msg_area", 0x382, 2, "unsigned"), ("tb_time_balance", 0x384, 2, "signed"),
    ("tb_kb_balance", 0x386, 2, "signed"), ("tb_time_withdrawn", 0x388, 2, "signed"),
    ("tb_kb_withdrawn", 0x38A, 2, "signed"), ("tb_time_deposited", 0x38C, 2, "unsigned"),
    ("tb_kb_deposited", 0x38E, 2, "unsigned"), ("tb_time_loaned", 0x390, 2, "unsigned"),
    ("tb_kb_loaned", 0x392, 2, "unsigned"), ("tb_last_used", 0x394, 3, "date"), ("check_mail", 0x397, 1, "unsigned"),
    ("check_new_files", 0x398, 1, "unsigned"), ("high_msg_read", 0x399, 4, "unsigned"),
    ("qwk_max_msgs_per_area", 0x39D, 2, "unsigned"), ("qwk_max_msgs", 0x39F, 2, "unsigned"),
    ("qwk_archiver", 0x3A1, 1, "unsigned"), ("rip_font", 0x3A2, 1, "unsigned"), ("tb_time_payback", 0x3A3, 3, "date"),
    ("tb_kb_payback", 0x3A6, 3, "date"), ("reserved_3a9", 0x3A9, 394, "bytes"),
]

FLAG_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456"


def text(raw):
    return raw.split(b"\0", 1)[0].decode("cp437")


def date(raw):
    day, month, year = raw
    if day == 0 and month == 0 and year == 0:
        return None
    return f"{1900 + year:04d}-{month:02d}-{day:02d}"


def clock(raw):
    return f"{raw[0]:02d}:{raw[1]:02d}:{raw[2]:02d}"


def flags(value):
    # Letter n is bit 31 - n, as the screens show them.
    return "".join(FLAG_LETTERS[n] if value >> (31 - n) & 1 else "-" for n in range(32))
