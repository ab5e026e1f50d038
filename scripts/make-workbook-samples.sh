#!/usr/bin/env bash
# Makes the workbooks other programs wrote that the workbook tests read: LibreOffice's and
# Gnumeric's BIFF8 writers, from one small table with numbers, dates, booleans, formulas and an
# error. Run by hand (it needs libreoffice-calc-nogui and gnumeric); the results are committed
# in tests/data/workbooks and seed the workbook reader's fuzz corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data/workbooks
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' \
  'Item,Count,Weight,Delivered,Checked,Ratio,Note' \
  "Apples,12,3.25,2024-03-05,TRUE,=B2/C2,it's" \
  '温度,-7,0.1,2024-03-05 14:30,FALSE,=1/0,=UPPER(A2)' \
  'Pears,=C2>1,1E+20,14:30:00,,=SUM(B2:B3),' >"$work/stock.csv"
soffice --headless -env:UserInstallation="file://$work/profile" \
  --convert-to 'xls:MS Excel 97' --infilter=CSV:44,34,76,1 --outdir "$work" "$work/stock.csv"
cp "$work/stock.xls" "$out/libreoffice.xls"
ssconvert -T Gnumeric_Excel:excel_biff8 "$out/libreoffice.xls" "$out/gnumeric.xls"
cp "$out"/libreoffice.xls "$out"/gnumeric.xls fuzz/corpus/workbook_reader/
