-- Texts of the bill payment entry and its confirmation, and of the goods
-- coupon and food package entries.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('ghabz ghablan pardakh shode', 'قبض قبلا پرداخت شده است', 'Bill already paid'),
('mablagh fogh ra taeid mikonid question', 'مبلغ فوق را تایید می‌کنید؟', 'Do you confirm this amount?'),
('shenase kalabarg', 'شناسه کالابرگ', 'Coupon id'),
('code ha ra vared namaed', 'کدها را وارد نمایید', 'Enter the codes'),
('code kala na motabar ast', 'کد کالا نامعتبر است', 'Invalid goods code'),
('nahve vorud mablagh', 'نحوه ورود مبلغ', 'Amount entry'),
('mablagh sarjam', 'مبلغ سرجمع', 'One total amount'),
('mablagh be tafkik goruh kala', 'مبلغ به تفکیک گروه کالا', 'Amount per goods group'),
('mablagh kala noe 1', 'مبلغ کالای نوع ۱', 'Amount of goods group 1'),
('mablagh kala noe 2', 'مبلغ کالای نوع ۲', 'Amount of goods group 2'),
('mablagh kala noe 3', 'مبلغ کالای نوع ۳', 'Amount of goods group 3'),
('mablagh kala noe 4', 'مبلغ کالای نوع ۴', 'Amount of goods group 4'),
('mablagh kala noe 5', 'مبلغ کالای نوع ۵', 'Amount of goods group 5');
