#!/usr/bin/env bash
# Writes the hand-made seed inputs of the fuzz targets that read binary or many-part inputs into
# fuzz/seeds/<target>/ (kept in the repository; tools/fuzz.sh replays them and fuzzes from them).
# Each target gets well-formed inputs that reach its deep paths and damaged ones that stop
# half-way. Run again after changing an input layout: fuzz/make_seeds.sh
set -euo pipefail
cd "$(dirname "$0")"
rm -rf seeds
mkdir -p seeds/{filter_program_fuzz,packet_file_fuzz,settings_file_fuzz,specifier_text_fuzz}

# Bytes given as hex pairs (blanks ignored) to stdout.
hex() {
    local digits=${*// /}
    local i out=""
    for ((i = 0; i < ${#digits}; i += 2)); do
        out+="\\x${digits:i:2}"
    done
    printf '%b' "$out"
}
# n copies of a hex string.
rep() {
    local i
    for ((i = 0; i < $2; ++i)); do printf '%s' "$1"; done
}

# --- filter_program_fuzz: frame flags, protocol id, frame length, the frame, the program -------
# Opcodes: A0 code, A1 test (offset LE, value, mask), A2 CRC error, A3 size error, A4 and, A5 or,
# A6 not, A7 true, A8 false, A9 long DDP, AA short DDP, AB IP, AC DECnet, AE time, AF pad,
# B0 protocol id.
ether_ip="0200 5e10 0001 0200 5e10 0002 0800 4500 002e 0001 0000 4011 0000 7f00 0001 7f00 0002 3039 0050 001a 0000 $(rep 00 18)"
vlan_ip="0200 5e10 0001 0200 5e10 0002 8100 0005 0800 4500 002e 0001 0000 4011 0000 7f00 0001 7f00 0002 $(rep 00 22)"
qinq_ip="0200 5e10 0001 0200 5e10 0002 88a8 0007 8100 0005 0800 4500 002e 0001 0000 4011 0000 7f00 0001 7f00 0002 $(rep 00 18)"
# 802.3 length, LLC SNAP for AppleTalk (08 00 07 80 9b), then a long DDP header.
snap_ddp="0900 0700 0001 0200 5e10 0003 0029 aaaa 0308 0007 809b 0021 0000 ff00 0100 0504 0606 0102 $(rep 00 12)"
decnet="aa00 0400 0104 aa00 0400 0204 6003 0e00 8102 0001 0400 0000 $(rep 00 24)"
pad16=$(rep af 16)
frame_len() { local d=${1// /}; printf '%02x' $((${#d} / 2)); }
program_seed() { # name flags id frame program
    hex "$2 $3 $(frame_len "$4") $4 $5" >"seeds/filter_program_fuzz/$1"
}
program_seed ip_and_tests 00 01 "$ether_ip" \
    "a0 0005 a4 03 a1 0c00 08 ff a1 0d00 00 ff a1 1700 11 ff $pad16"
program_seed ip_or_not_time 00 02 "$ether_ip" \
    "a0 0007 a5 03 a6 ab a1 1e00 7f ff ae 00000000 $pad16"
program_seed proto_ids 00 03 "$ether_ip" "a5 02 b0 0300 b0 ffff a0 0001 a4 02 b0 0100 a7"
program_seed vlan_after_tags 00 01 "$vlan_ip" "a4 02 a1 0c40 08 ff a1 1e40 7f ff $pad16"
program_seed two_tags_after_tags 00 01 "$qinq_ip" "a4 03 ab a1 0c40 08 ff a1 2240 01 ff"
program_seed long_ddp_offsets 00 05 "$snap_ddp" \
    "a4 05 a9 a1 0180 05 ff a1 0280 06 ff a1 0380 ff ff a1 0680 00 00"
program_seed short_ddp_base 00 05 "$snap_ddp" "a5 02 aa a4 02 a9 a1 0580 00 0f"
program_seed decnet 00 06 "$decnet" "a4 02 ac a1 0c00 60 ff"
program_seed crc_and_runt 26 01 "$ether_ip" "a5 02 a0 0002 a2 a0 0003 a3"
program_seed oversize_flag 10 01 "$ether_ip" "a4 02 a3 a6 a2"
program_seed empty_frame 00 00 "" "a5 04 a1 0000 00 00 ab a9 ac"
# A set of station filters as the filter set compiles it: each a station in both directions and
# an Ethernet type past the tags; a run starts with one lookup for all of them.
station() { # code, station (12 hex digits), type (4 hex digits)
    local i from="a4 06" to="a4 06"
    for ((i = 0; i < 6; ++i)); do
        from+=" a1 $(printf '%02x' $((6 + i)))00 ${2:2*i:2} ff"
        to+=" a1 $(printf '%02x' $i)00 ${2:2*i:2} ff"
    done
    printf '%s' "a0 00$1 a4 02 a5 02 $from $to a4 02 a1 0c40 ${3:0:2} ff a1 0d40 ${3:2:2} ff "
}
stations="a4 02 a4 01 a7 a5 04 $(station 01 02005e100009 0800)$(station 02 02005e100002 0800)"
stations+="$(station 03 02005e100001 0806)$(station 04 02005e100007 88b5)"
program_seed station_set 00 01 "$vlan_ip" "$stations $pad16"
program_seed station_set_untagged 00 01 "$ether_ip" "$stations $pad16"
# Damaged: counts beyond the program, operands cut off, offsets past the frame, bytes that are no
# opcode, nesting deeper than the interpreter follows, a program that never comes to an operation.
program_seed and_count_too_large 00 01 "$ether_ip" "a4 ff a7 a7"
program_seed or_cut_in_test 00 01 "$ether_ip" "a5 02 a8 a1 0c"
program_seed code_cut_off 00 01 "$ether_ip" "a0 00"
program_seed time_cut_off 00 01 "$ether_ip" "a6 ae 0102"
program_seed proto_cut_off 00 01 "$ether_ip" "a4 01 b0 03"
program_seed offsets_past_frame 00 01 "$ether_ip" "a5 04 a1 ff3f 00 00 a1 ff7f 00 00 a1 ffff 00 00 a1 3b00 00 ff"
program_seed junk_between 00 01 "$ether_ip" "00 01 02 b1 ff a0 0009 33 a7"
program_seed deep_not 00 01 "$ether_ip" "$(rep a6 300) a7"
program_seed deep_and 00 01 "$ether_ip" "$(rep 'a4 01 ' 200) a7"
program_seed no_operation 00 01 "$ether_ip" "a0 0001 a0 0002 00 00"
program_seed skip_cut 00 01 "$ether_ip" "a4 03 a8 a5 05 a1 0c00"
hex "00 01" >seeds/filter_program_fuzz/too_short

# --- packet_file_fuzz: frames of [length 2][slice limit 2][own 1][bytes], big-endian -----------
file_frame() { # length limit own [fill byte]
    local n=$(($1 + 4)) fill=${4:-5a}
    printf '%04x %04x %02x %s' "$1" "$2" "$3" "$(rep "$fill" "$n")"
}
hex "$(file_frame 60 0 0) $(file_frame 61 0 1 a5) $(file_frame 1514 64 0 c3)" \
    >seeds/packet_file_fuzz/three_frames_sliced_last
hex "$(file_frame 61 9 0) $(file_frame 14 1 1) $(file_frame 0 0 0) $(file_frame 1 65535 1)" \
    >seeds/packet_file_fuzz/odd_lengths_and_limits
# More than the 8 KB buffer holds: the rest is refused and the file still matches.
all=""
for i in $(seq 1 12); do all+="$(file_frame 1000 0 $((i & 1)) "$(printf '%02x' "$i")") "; done
hex "$all" >seeds/packet_file_fuzz/more_than_the_buffer
# A length past the largest frame (taken modulo 1515) and the last frame's bytes cut short.
hex "ffff 0040 01 $(rep 11 40) $(file_frame 100 0 0 22 | cut -c1-61)" \
    >seeds/packet_file_fuzz/cut_short
hex "0000 00" >seeds/packet_file_fuzz/header_cut_off

# --- settings_file_fuzz: a settings file --------------------------------------------------------
s=seeds/settings_file_fuzz
printf '%s\r\n' "[TraceletSettings]" "[Filters]" \
    $'Web\t3\t8000e013\tP(1 08/c0)' $'\tA(21 7f000001/f0)' ";" \
    $'rows\t1\t2000\t' $'\tO(r0\t0 0f 05 1)' ";" "" \
    "[Capture]" "StopWhenFull=0" "DiscardWhenFull=1" "MaxFileSize=10" "SlicingOn=1" \
    "SliceLength=64" "BufferSize=4096" "OverwriteWhenFull=0" "" \
    "[Start Trigger]" "TimeTrigger=1" "FilterTrigger=0" "TriggerTime=1700000000" \
    "StartStopCapture=1" "Notify=1" "PlaySound=0" "Sound=Ding.wav" "ShowMessage=1" \
    'Message="two\r\nlines \\ and \"quotes\""' "" \
    "[Stop Trigger]" "TimeTrigger=0" "FilterTrigger=1" "TriggerTime=0" "StartStopCapture=0" \
    "Notify=0" "PlaySound=1" "Sound=" "ShowMessage=0" "Message=Stop Trigger was activated" \
    "StopDelay=5" >$s/whole_file
printf '[TraceletSettings]\n[Filters]\n\n[capture]\nstopwhenfull=0\nbuffersize= +4194303 \n' \
    >$s/lowercase_lf_only
printf '[TraceletSettings]\r\n[Filters]\r\n[Capture] web\t3\t80000000\t\r\n;\r\n[Capture]\r\nSliceLength=99\r\n' \
    >$s/filter_named_like_a_section
printf '[TraceletSettings]\r\n[Filters]\r\na\t1\t0\t\r\n;\r\nb\t2\t0' >$s/filters_never_end
printf '[TraceletSettings]\r\n[Capture]\r\nBufferSize=1e3\r\nMaxFileSize=-\r\nSliceLength=99999999999999\r\nSlicingOn\r\n=1\r\n[Stop Trigger]\r\nTriggerTime=-99\r\nMessage="unclosed \\' \
    >$s/numbers_that_are_not
printf '[TraceletSettings]\0\n[\0]\n=\n[Capture]\nSlicingOn=1\0\n[Start Trigger]\nMessage=Caf\xe9 \xfc\r[Stop Trigger]\rSound=x\r' \
    >$s/nul_latin1_and_cr_only
{
    printf '[TraceletSettings]\n[Start Trigger]\nMessage='
    rep m 600
    printf '\n[Filters]\n'
    rep n 300
    printf '[not a section]\n[Capture]\n[Capture]\nStopWhenFull=1\nStopWhenFull=0\n'
} >$s/long_lines_and_repeats
printf '[tracelet settings]\r\n[Capture]\r\nBufferSize=2048\r\n' >$s/no_marker
printf '[TraceletSettings' >$s/marker_cut_off

# --- specifier_text_fuzz: a text every address and protocol specifier reads ---------------------
t=seeds/specifier_text_fuzz
for entry in \
    ether:08-00-2b-10-76-40 ether_dots:08.00.2b.10.76.40 ether_blanks:"08 00 2b 10 76 40" \
    ether_wild:"08-*-07-*-00" ip:127.0.0.1 ip_wild:"*.*.*.33" ip_over:"256.1.1.999" \
    appletalk:1000.5 appletalk_wild:"1000.*" decnet:"1.1000" decnet_hex:"0x10.1" \
    ether_proto:'$0806' ether_proto_hex:0x800 lsap:0xe0 snap:"08-00-07-80-9b" snap_wild:"*-9b" \
    taxode:381 taxode_over:"99999999 rest" blanks:"   " lone_star:"*" dash_only:"-" \
    dot_only:"." trailing:"08-00-2b-10-76-40-" too_many_groups:"08-00-07-80-9b-00-01" \
    bad_hex:0xg0 long_digits:"$(rep 9 300)"; do
    printf '%s' "${entry#*:}" >"$t/${entry%%:*}"
done
printf '127.0.0.1\0junk' >$t/nul_inside
printf '\xff\xfe08-00\n2b' >$t/high_bytes_and_newline
: >$t/empty
