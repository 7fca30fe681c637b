#!/usr/bin/perl
# Adds a break point (\:) between Chinese characters of a manual page, as groff finds none
# in a run of them; never before closing punctuation, so that no line starts with it.
use strict;
use warnings;
use open qw(:std :encoding(UTF-8));

my $wide = qr/[\p{Han}\x{3000}-\x{303F}\x{FF00}-\x{FFEF}\x{201C}\x{201D}]/;
my $next = qr/[\p{Han}\x{3000}-\x{3007}\x{300C}\x{3010}\x{FF08}\x{201C}A-Za-z0-9~\$\/\\.]/;
my $closing = qr/[\x{3001}\x{3002}\x{FF0C}\x{FF1A}\x{FF1B}\x{FF09}\x{201D}\x{FF01}\x{FF1F}]/;
while (my $line = <STDIN>) {
    $line =~ s/($wide)(?=$next)(?!$closing)/$1\\:/g unless $line =~ /^\.\\"/;
    print $line;
}
